#pragma once
// The type OIDs the driver knows, and their SQL names as shown for result columns.
#include <cstdint>
#include <string>

namespace orvel::pgtype {

using Oid = std::uint32_t;

inline constexpr Oid kBool = 16, kBytea = 17, kChar = 18, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23,
                     kText = 25, kOid = 26, kJson = 114, kXml = 142, kPoint = 600, kFloat4 = 700, kFloat8 = 701,
                     kMoney = 790, kInet = 869, kCidr = 650, kBpchar = 1042, kVarchar = 1043, kDate = 1082,
                     kTime = 1083, kTimestamp = 1114, kTimestamptz = 1184, kInterval = 1186, kTimetz = 1266,
                     kNumeric = 1700, kUuid = 2950, kVoid = 2278, kJsonb = 3802;

// Upper-case SQL names ("INTEGER", "TIMESTAMPTZ"); arrays are the element's name and "[]";
// any other type is "UNKNOWN " and the OID in decimal.
std::string typeName(Oid oid);

// The element type of one of the array types of the types above; 0 for any other type.
Oid arrayElement(Oid oid);

}  // namespace orvel::pgtype
