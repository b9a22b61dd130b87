// gestrel: phylogenetic motif discovery in the upstream regions of orthologous genes.
#include <cstdio>

#include "driver/driver.h"

int main(int argc, char** argv) {
    MotifWorkspace ws;
    std::FILE* tempFile = nullptr;
    setUpRun(argc, argv, ws, &tempFile);
    return runSearch(ws, tempFile);
}
