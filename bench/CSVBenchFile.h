#pragma once
// The CSV file the import benchmarks read: a header c0..c9, then `rows` records of ten
// fields, every third one quoted with a comma inside; and the mapping of its fields to
// the columns of the same names.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "OrvelCore/CSVImporter.h"

namespace bench {

inline void writeCSV(const std::filesystem::path& path, long rows) {
  std::ofstream out(path);
  out << "c0,c1,c2,c3,c4,c5,c6,c7,c8,c9\n";
  for (long r = 0; r < rows; ++r) {
    for (int c = 0; c < 10; ++c) out << (c ? "," : "") << (c % 3 == 0 ? "\"v, " : "v") << r * 10 + c << (c % 3 == 0 ? "\"" : "");
    out << '\n';
  }
}

inline std::vector<orvel::CSVImporter::ColumnMapping> csvMapping() {
  std::vector<orvel::CSVImporter::ColumnMapping> mapping;
  for (int c = 0; c < 10; ++c) mapping.push_back({c, "c" + std::to_string(c)});
  return mapping;
}

}  // namespace bench
