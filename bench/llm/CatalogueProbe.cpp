// Fetches one model list and prints what the Model pane would show; run under /usr/bin/time -v
// to see what a large or hostile list costs:
//   catalogue_probe http://127.0.0.1:8000/v1
#include <iostream>

#include "ModelCatalogue.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: catalogue_probe BASE_URL\n";
        return 2;
    }
    zanifa::ModelsState s = zanifa::fetchModels(argv[1], "");
    if (s.kind == zanifa::ModelsState::Kind::loaded) {
        std::cout << "loaded " << s.models.size() << " models\n";
    } else {
        std::cout << "failed: " << s.message << "\n";
    }
    return 0;
}
