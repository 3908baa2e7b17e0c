// Build tool: turns one kernel source into a C++ file that holds its OpenCL C
// text. Quoted includes are inlined in place (each file once, include guards
// dropped), so the OpenCL compiler gets one self-contained program source.
// Usage: emulsa_embed_opencl <kernel file> <output .cpp> <symbol> [source root]
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// A quoted include names a file beside the including one or, as the
// project's sources write them, a path from the source root.
fs::path resolveInclude(const fs::path& includer, const std::string& name, const fs::path& root) {
  const fs::path beside = includer.parent_path() / name;
  if (fs::exists(beside) || root.empty()) return beside;
  return root / name;
}

bool inlineFile(const fs::path& path, const fs::path& root, std::set<fs::path>& seen, std::string& out) {
  const fs::path canonical = fs::weakly_canonical(path);
  if (!seen.insert(canonical).second) return true;
  std::ifstream in(canonical);
  if (!in) {
    std::cerr << "emulsa_embed_opencl: cannot read " << canonical << "\n";
    return false;
  }
  static const std::regex pragmaOnce(R"(^\s*#\s*pragma\s+once\b.*)");
  static const std::regex include(R"(^\s*#\s*include\s+"([^"]+)\".*)");
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_match(line, pragmaOnce)) continue;
    if (std::regex_match(line, m, include)) {
      if (!inlineFile(resolveInclude(canonical, m[1].str(), root), root, seen, out)) return false;
      continue;
    }
    out += line;
    out += '\n';
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::cerr << "usage: emulsa_embed_opencl <kernel file> <output .cpp> <symbol> [source root]\n";
    return 2;
  }
  std::set<fs::path> seen;
  std::string text;
  const fs::path root = argc == 5 ? fs::path(argv[4]) : fs::path();
  if (!inlineFile(argv[1], root, seen, text)) return 1;
  const std::string delimiter = "EMULSA_OPENCL";
  if (text.find(")" + delimiter + "\"") != std::string::npos) {
    std::cerr << "emulsa_embed_opencl: " << argv[1] << " contains the raw-string delimiter\n";
    return 1;
  }
  std::ostringstream cpp;
  cpp << "// Generated from " << argv[1] << "; do not edit.\n"
      << "extern const char " << argv[3] << "[];\n"
      << "const char " << argv[3] << "[] = R\"" << delimiter << "(" << text << ")" << delimiter << "\";\n";
  std::ofstream out(argv[2], std::ios::trunc);
  out << cpp.str();
  return out ? 0 : 1;
}
