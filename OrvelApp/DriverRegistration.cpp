#include "OrvelApp/DriverRegistration.h"

#include "OrvelDriverDynamoDB/DynamoDBDriver.h"
#include "OrvelDataSourceKit/DataSourceRegistry.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverElasticsearch/ElasticsearchDriver.h"
#include "OrvelDriverMongo/MongoDriver.h"
#include "OrvelDriverQdrant/QdrantDriver.h"
#include "OrvelDriverRedis/RedisDriver.h"
#include "OrvelKeyValueKit/KeyValueRegistry.h"
#include "OrvelDriverMySQL/MySQLDriver.h"
#include "OrvelDriverPostgres/PostgresDriver.h"
#include "OrvelDriverSQLServer/SQLServerDriver.h"
#include "OrvelDriverSQLite/SQLiteDriver.h"

namespace orvel {

void registerAllDrivers() {
  // SQL family, then document family, then key-value; every engine in its own family's registry.
  DriverRegistry::registerDriver<SQLiteDriver>();
  DriverRegistry::registerDriver<PostgresDriver>();
  DriverRegistry::registerDriver<MySQLDriver>();
  DriverRegistry::registerDriver<DynamoDBDriver>();
  DriverRegistry::registerDriver<SQLServerDriver>();
  DataSourceRegistry::registerDriver<QdrantDriver>();
  DataSourceRegistry::registerDriver<MongoDriver>();
  DataSourceRegistry::registerDriver<ElasticsearchDriver>();
  // Redis and Valkey: this platform has no system-version condition for the key-value family.
  KeyValueRegistry::registerDriver<RedisDriver>();
}

}  // namespace orvel
