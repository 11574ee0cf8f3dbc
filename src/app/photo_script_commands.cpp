#include "app/photo_script_commands.h"

#include <filesystem>

#include "app/app_host.h"
#include "platform/media/photo_sources.h"

namespace bailo {

namespace {

// Paths in scripts are read from the folder the run started in, like `screenshot`'s.
std::string absolute(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

constexpr int kSettleFrames = 60;

std::string settle() {
    return settleImageWork(kSettleFrames)
               ? ""
               : "photo work still going after " + std::to_string(kSettleFrames) + " frames";
}

} // namespace

void applyPhotoOptions(const AppOptions& options) {
    if (!options.cameraPhoto.empty()) photoCamera().setPhoto(absolute(options.cameraPhoto));
}

void addPhotoScriptCommands(ScriptRunner& runner, AppHost& host) {
    applyPhotoOptions(host.options());
    runner.addCommand("pick-photo",
                      {1, 1, "FILE|none", [](ScriptRunner&, const ScriptLine& l) -> std::string {
                           if (!galleryPicker().waiting())
                               return "the photo picker is not open (nothing asked for a photo)";
                           galleryPicker().answer(l.args[0] == "none" ? std::string() : absolute(l.args[0]));
                           return settle();
                       }});
    runner.addCommand("camera-photo", {1, 1, "FILE", [](ScriptRunner&, const ScriptLine& l) -> std::string {
                                           photoCamera().setPhoto(absolute(l.args[0]));
                                           return {};
                                       }});
    runner.addCommand("wait-images",
                      {0, 0, "", [](ScriptRunner&, const ScriptLine&) -> std::string { return settle(); }});
}

} // namespace bailo
