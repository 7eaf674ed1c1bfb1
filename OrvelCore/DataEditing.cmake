# Data editing, import, export and designers: change sets, the editable-select check,
# clipboard and export encoders, SQL backup and restore, CSV parsing and import, and the
# table and user designers.
list(APPEND ORVEL_CORE_SOURCES
  BackupService.cpp
  PinnedBackupReading.cpp
  CSVImporter.cpp
  StatementInterrupter.cpp
  CSVParser.cpp
  ChangeSet.cpp
  ClipboardFormatter.cpp
  EditableSelect.cpp
  EditingText.cpp
  ExportEngine.cpp
  HeldRowsStream.cpp
  FilterBuilder.cpp
  GeneratedStatements.cpp
  HexDump.cpp
  JSONValueEncoding.cpp
  RestoreService.cpp
  RowEncoder.cpp
  TableAlteration.cpp
  TableDesign.cpp
  ColumnNameRules.cpp
  UserDesign.cpp
  SecretMasking.cpp
  SQLiteTableRebuild.cpp
)
list(APPEND ORVEL_CORE_TESTS
  tests/BackupRestoreTests.cpp
  tests/CSVImporterTests.cpp
  tests/CSVParserTests.cpp
  tests/ServerCSVImportTests.cpp
  tests/ServerRoundTripTests.cpp
  tests/ServerBackupStateTests.cpp
  tests/ServerBackupGeneratedTests.cpp
  tests/ServerRoundTripPostgresTests.cpp
  tests/ServerRoundTripPostgresGeneratedTests.cpp
  tests/ServerExportTests.cpp
  tests/DesignerTests.cpp
  tests/SessionUnitTests.cpp
  tests/SecretMaskingTests.cpp
  tests/ChangeSetTests.cpp
  tests/EditableSelectTests.cpp
  tests/ExportEncodingTests.cpp
  tests/ExportEngineTests.cpp
  tests/FilterBuilderTests.cpp
  tests/HexDumpTests.cpp
)
# The SQL Server cases need OrvelDriverSQLServer among OrvelCoreTests' DEPS.
if(TARGET OrvelDriverSQLServer)
  list(APPEND ORVEL_CORE_TESTS tests/SQLServerGeneratedSQLTests.cpp)
endif()
