// Saves the preference store in a loop until it is killed, for the kill -9 test. Every
// generation writes the same number into every key and strings whose length depends on it,
// so a file that mixed two saves, or kept half of one, reads as such.
//
//     prefs_writer PATH     exit 3 when the file it starts from is unusable
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/prefs/prefs.h"

namespace {

constexpr int kKeys = 24;

std::string valueFor(int gen, int key) {
    // 20 to 1,500 bytes, changing with every generation: the file size moves all the time.
    const std::size_t length = 20 + static_cast<std::size_t>((gen * 37 + key * 11) % 1480);
    return std::to_string(gen) + ":" + std::string(length, static_cast<char>('a' + (gen + key) % 26));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: prefs_writer PATH\n");
        return 2;
    }
    const std::string path = argv[1];
    bailo::Prefs prefs(path);
    // A corrupt file is moved aside by the store; the test looks for it, and so does this.
    if (std::filesystem::exists(path + ".corrupt")) return 3;
    for (int gen = prefs.getInt("gen", 0) + 1;; ++gen) {
        prefs.setInt("gen", gen);
        for (int k = 0; k < kKeys; ++k) {
            prefs.setInt("int" + std::to_string(k), gen);
            prefs.setString("str" + std::to_string(k), valueFor(gen, k));
        }
        // Keys come and go too, so the entry count changes.
        if (gen % 2 == 0)
            prefs.setString("even", std::to_string(gen));
        else
            prefs.deleteKey("even");
        if (!prefs.save()) return 4;
    }
}
