// emulsa: a command-line OpenFX host. See host/README.md.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "Bundle.h"
#include "Cli.h"
#include "ImageFiles.h"
#include "Plugin.h"

int main(int argc, char** argv) {
  using namespace emulsa::host;
  const std::string argv0 = argc > 0 ? argv[0] : "emulsa";
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  try {
    if (args.empty()) throw UsageError("no command given (try emulsa --help)");
    const std::string command = args.front();
    args.erase(args.begin());
    if (command == "--help" || command == "-h" || command == "help") {
      std::fputs(usageText(), stdout);
      return 0;
    }
    if (command == "describe") return runDescribe(args, argv0);
    if (command == "render") return runRender(args, argv0);
    throw UsageError("unknown command '" + command + "' (try emulsa --help)");
  } catch (const UsageError& e) {
    std::fprintf(stderr, "emulsa: %s\n", e.what());
    return 2;
  } catch (const BundleError& e) {
    std::fprintf(stderr, "emulsa: %s\n", e.what());
    return 3;
  } catch (const ImageFileError& e) {
    std::fprintf(stderr, "emulsa: %s\n", e.what());
    return 4;
  } catch (const HostError& e) {
    std::fprintf(stderr, "emulsa: %s\n", e.what());
    return 5;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "emulsa: %s\n", e.what());
    return 1;
  }
}
