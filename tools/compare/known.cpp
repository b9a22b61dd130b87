// The bundled known-motif collections and where a program finds them.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "compare.h"
#include "options.h"

namespace fs = std::filesystem;

// Maps a short collection name to the path of its motif file on disk. A lookup by name walks one
// fixed table, then finds the folder from an environment variable or from the program's own
// location. The table's first entry doubles as the probe that tells whether a candidate folder
// holds the collections, so its file must be installed with the others.
const std::vector<KnownCollection>& knownCollections() {
    static const std::vector<KnownCollection> collections = {
        {"yeast", "yeast.meme",
         "118 S. cerevisiae matrices of MacIsaac et al. 2006 (BMC Bioinformatics 7:113)"},
        {"jaspar-vertebrates", "jaspar-vertebrates.meme",
         "205 JASPAR CORE vertebrate profiles of an older release, up to MA0600.1 (CC BY 4.0)"},
        {"jaspar-insects", "jaspar-insects.meme",
         "126 JASPAR insect profiles of an older release, up to MA0460.1 (CC BY 4.0)"},
    };
    return collections;
}

std::string knownFolder(const std::string& programPath) {
    // An empty variable counts as unset. A set one wins unchecked, so a wrong folder only shows up
    // when knownCollectionPath looks for the file.
    if (const char* set = std::getenv("GESTREL_KNOWN_DIR"); set != nullptr && *set != '\0')
        return set;
    std::error_code status;
    // Resolves symbolic links, so a link to the program still leads to the folders around the real
    // file.
    fs::path program = fs::canonical(programPath, status);
    if (status) program = fs::absolute(programPath, status);
    const fs::path folder = program.parent_path();
    // Installed: PREFIX/bin/program and PREFIX/share/gestrel/known. Build tree:
    // BUILD/tools/compare/program and BUILD/share/gestrel/known.
    for (const fs::path& candidate : {folder.parent_path() / "share/gestrel/known",
                                      folder.parent_path().parent_path() / "share/gestrel/known"})
        if (fs::is_regular_file(candidate / knownCollections().front().file, status))
            return candidate.string();
    return "";
}

std::string knownCollectionPath(const std::string& name, const std::string& programPath) {
    std::string names;
    for (const KnownCollection& collection : knownCollections()) {
        if (name == collection.name) {
            // Looked up only after the name matches, so an unknown name is reported as such even
            // where no collections are installed.
            const std::string folder = knownFolder(programPath);
            if (folder.empty())
                throw MotifError("the known-motif collections are not installed beside " +
                                 programPath + " (share/gestrel/known); set GESTREL_KNOWN_DIR");
            const std::string path = (fs::path(folder) / collection.file).string();
            std::error_code status;
            if (!fs::is_regular_file(path, status))
                throw MotifError(path + ": known-motif collection " + name + " is missing");
            return path;
        }
        // Reaches the message below only when no entry matched, so it then lists the whole table.
        names += std::string(names.empty() ? "" : ", ") + collection.name;
    }
    throw MotifError("no known-motif collection named '" + echoed(name) + "' (known: " + names +
                     ")");
}
