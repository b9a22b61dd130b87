// discbench-generate: writes the discovery benchmark's families from the set list.

#include <cstdio>
#include <string>
#include <vector>

#include "discovery.h"

// Words that are not options name the sets to write. The sources are loaded once and shared by the
// sets, which are written in list order, so a failure leaves the earlier sets in place.
int main(int argc, char** argv) {
    std::string list, data, out;
    std::vector<std::string> only;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // An option given as the last word has no value, fails this test and falls through to the
        // usage message with exit code 1.
        if ((argument == "--list" || argument == "--data" || argument == "--out") && i + 1 < argc) {
            (argument == "--list" ? list : argument == "--data" ? data : out) = argv[++i];
        } else if (argument == "--help" || argument.rfind("--", 0) == 0) {
            std::fprintf(argument == "--help" ? stdout : stderr,
                         "Usage: discbench-generate --list SETS.tsv --data DIR --out DIR "
                         "[NAME...]\n"
                         "Writes every set of the list (or only those named) into DIR/NAME.\n");
            return argument == "--help" ? 0 : 1;
        } else {
            only.push_back(argument);
        }
    }
    if (list.empty() || data.empty() || out.empty()) {
        std::fprintf(stderr, "discbench-generate: --list, --data and --out are needed\n");
        return 1;
    }
    try {
        const RootSources sources = loadRootSources(data);
        int written = 0;
        for (const FamilyPlan& plan : readSetList(list)) {
            // With no names given every set is wanted; otherwise a plan must match one of the
            // names exactly.
            bool wanted = only.empty();
            for (const std::string& name : only)
                wanted = wanted || name == plan.name;
            if (!wanted) continue;
            writeSet(plan, sources, out + "/" + plan.name);
            ++written;
        }
        std::printf("discbench-generate: wrote %d sets into %s\n", written, out.c_str());
    } catch (const BenchError& error) {
        std::fprintf(stderr, "discbench-generate: %s\n", error.what());
        return 1;
    }
    return 0;
}
