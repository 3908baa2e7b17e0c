// emulsa: a command-line OpenFX host. See host/README.md.
#include <cstdio>
#include <system_error>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "Bundle.h"
#include "Cli.h"
#include "CliParams.h"
#include "CliSuggest.h"
#include "ImageFiles.h"
#include "LibraryMessages.h"
#include "Plugin.h"

namespace {

// Every failure is one line on stderr and a documented exit status.
int report(const std::exception& e, int status) {
  // oneLine keeps each failure message on a single line of stderr.
  std::fprintf(stderr, "emulsa: %s\n", emulsa::host::oneLine(e.what()).c_str());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace emulsa::host;
  // When argc is 0 there is no program name, so the bundle lookup falls back to "emulsa".
  const std::string argv0 = argc > 0 ? argv[0] : "emulsa";
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  try {
    if (args.empty()) throw UsageError("no command given (try emulsa --help)");
    const std::string command = args.front();
    args.erase(args.begin());
    if (command == "--help" || command == "-h" || command == "help") {
      std::fputs(usageText(), stdout);
      // The parameter listing comes from the default bundle; if it fails, the note is printed and
      // help still exits 0.
      const std::string bundle = defaultBundlePath(argv0);
      try {
        const std::string listing = parameterListing(bundle);
        std::printf("\n%s", listing.c_str());
      } catch (const std::exception& e) {
        std::printf("\n(parameters not listed: %s)\n", oneLine(e.what()).c_str());
      }
      return 0;
    }
    if (command == "--version") {
      std::printf("emulsa %s\n", kEmulsaVersion);
      return 0;
    }
    const bool knownCommand = command == "describe" || command == "params" || command == "export-lut" || command == "render";
    // For a known command, "--help" or "-h" anywhere among its arguments prints that command's
    // help instead of running it.
    if (knownCommand)
      for (const std::string& a : args)
        if (a == "--help" || a == "-h") {
          std::fputs(commandHelp(command).c_str(), stdout);
          return 0;
        }
    if (command == "describe") return runDescribe(args, argv0);
    if (command == "params") return runParams(args, argv0);
    if (command == "export-lut") return runExportLut(args, argv0);
    if (command == "render") return runRender(args, argv0);
    // The suggestion list also includes the global options, so a mistyped "--hlep" can still be
    // matched.
    throw UsageError("unknown command '" + command + "'" +
                     didYouMean(command, {"describe", "params", "export-lut", "render", "--help", "--version"}) +
                     " (try emulsa --help)");
  } catch (const UsageError& e) {
    // Exit statuses: 2 usage, 3 bundle, 4 image file, 5 host, 6 memory or resources, 1 anything
    // else. The specific handlers must stay ahead of std::exception, or their statuses would
    // collapse into 1.
    return report(e, 2);
  } catch (const BundleError& e) {
    return report(e, 3);
  } catch (const ImageFileError& e) {
    return report(e, 4);
  } catch (const HostError& e) {
    // A plug-in that could not get its memory is out of memory too.
    return report(e, e.status() == kOfxStatErrMemory ? 6 : 5);
  } catch (const std::bad_alloc&) {
    std::fputs("emulsa: out of memory (try a smaller frame, fewer threads or --memory-limit)\n", stderr);
    return 6;
  } catch (const std::system_error& e) {
    // A thread the system could not start lacks memory or a process slot.
    if (e.code() == std::errc::resource_unavailable_try_again) {
      std::fprintf(stderr, "emulsa: out of resources: %s (try fewer threads)\n", oneLine(e.what()).c_str());
      return 6;
    }
    return report(e, 1);
  } catch (const std::exception& e) {
    return report(e, 1);
  }
}
