/*
 * Turns type OIDs into the names shown for columns, and array OIDs into the OIDs of their
 * elements. Two switches hold the data: typeName tries the scalar names, then the array table, and
 * finally falls back to the number itself.
 */
#include "OrvelDriverPostgres/PostgresTypes.h"

namespace orvel::pgtype {

namespace {

const char* scalarName(Oid oid) {
  switch (oid) {
    case kBool: return "BOOLEAN";
    case kInt2: return "SMALLINT";
    case kInt4: return "INTEGER";
    case kInt8: return "BIGINT";
    case kFloat4: return "REAL";
    case kFloat8: return "DOUBLE PRECISION";
    case kNumeric: return "NUMERIC";
    case kText: return "TEXT";
    case kVarchar: return "VARCHAR";
    case kBpchar: return "CHARACTER";
    case kChar: return "CHAR";
    case kName: return "NAME";
    case kBytea: return "BYTEA";
    case kUuid: return "UUID";
    case kDate: return "DATE";
    case kTime: return "TIME";
    case kTimetz: return "TIMETZ";
    case kTimestamp: return "TIMESTAMP";
    case kTimestamptz: return "TIMESTAMPTZ";
    case kInterval: return "INTERVAL";
    case kJson: return "JSON";
    case kJsonb: return "JSONB";
    case kOid: return "OID";
    case kXml: return "XML";
    case kPoint: return "POINT";
    case kMoney: return "MONEY";
    case kInet: return "INET";
    case kCidr: return "CIDR";
    case kVoid: return "VOID";
    // Null sends typeName on to the array table.
    default: return nullptr;
  }
}

// The array types of the scalar types above (pg_type.typarray).
Oid elementOfArray(Oid oid) {
  // Every element returned here also needs a case in scalarName, because typeName builds a string
  // from that name without checking it for null.
  switch (oid) {
    case 1000: return kBool;
    case 1005: return kInt2;
    case 1007: return kInt4;
    case 1016: return kInt8;
    case 1021: return kFloat4;
    case 1022: return kFloat8;
    case 1231: return kNumeric;
    case 1009: return kText;
    case 1015: return kVarchar;
    case 1014: return kBpchar;
    case 1002: return kChar;
    case 1003: return kName;
    case 1001: return kBytea;
    case 2951: return kUuid;
    case 1182: return kDate;
    case 1183: return kTime;
    case 1270: return kTimetz;
    case 1115: return kTimestamp;
    case 1185: return kTimestamptz;
    case 1187: return kInterval;
    case 199: return kJson;
    case 3807: return kJsonb;
    case 1028: return kOid;
    case 143: return kXml;
    case 1017: return kPoint;
    case 791: return kMoney;
    case 1041: return kInet;
    case 651: return kCidr;
    // Zero is never a valid type OID in PostgreSQL, so callers can test the result as a condition.
    default: return 0;
  }
}

}  // namespace

Oid arrayElement(Oid oid) { return elementOfArray(oid); }

// For example, 1007 has no scalar name, maps to 23 and gives "INTEGER[]", while 16385 is in
// neither switch and gives "UNKNOWN 16385".
std::string typeName(Oid oid) {
  if (const char* name = scalarName(oid)) return name;
  if (Oid element = elementOfArray(oid)) return std::string(scalarName(element)) + "[]";
  return "UNKNOWN " + std::to_string(oid);
}

}  // namespace orvel::pgtype
