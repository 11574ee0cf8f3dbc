#include "app/photo_script_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/app_host.h"
#include "faces/face_fit.h"
#include "faces/photo_chooser.h"
#include "faces/photo_components.h"
#include "platform/core/bindings.h"
#include "platform/core/log.h"
#include "platform/input/gesture_script.h"
#include "platform/input/input.h"
#include "platform/media/image_codec.h"
#include "platform/media/photo_sources.h"
#include "platform/render/texture.h"
#include "platform/ui/ui_system.h"
#include "platform/vision/face_finder_service.h"

namespace bailo {

namespace {

// Paths in scripts are read from the folder the run started in, like `screenshot`'s.
std::string absolute(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

constexpr int kSettleFrames = 60;
constexpr int kFitFrames = 120;

std::string settle() {
    return settleImageWork(kSettleFrames)
               ? ""
               : "photo work still going after " + std::to_string(kSettleFrames) + " frames";
}

PhotoFaceFit* editorFit(std::string& error) {
    auto* plugin = dynamic_cast<OpenGalleryPlugin*>(findComponentByClass("OpenGalleryPlugin"));
    auto* fitter = plugin ? plugin->gameObject().getComponent<PhotoFaceFit>() : nullptr;
    if (!fitter || !plugin->gameObject().activeInHierarchy()) {
        error = "the face editor is not open";
        return nullptr;
    }
    return fitter;
}

// Fits the photo shown in the face editor with the editor's own automatic fit: the same face
// finder and placement a person gets when the photo arrives, with the face chosen by `how`:
//   (nothing)      the face nearest the middle, as the editor starts with
//   largest        the largest face
//   left N         the N-th face from the left, from 1
//   left N of M    the N-th from the left of the M most prominent faces (a group's dancers)
//   region U0 V0 U1 V1   no finder: a known face region (the app's own drawn faces)
std::string fitPhoto(ScriptRunner& r, const ScriptLine& l) {
    const std::string& file = l.args[0];
    std::string error;
    PhotoFaceFit* fitter = editorFit(error);
    if (!fitter) return error;
    auto* plugin = fitter->gameObject().getComponent<OpenGalleryPlugin>();
    const std::string how = l.args.size() > 1 ? l.args[1] : "";
    PhotoFaceFit::Choice choice = PhotoFaceFit::Choice::NearestMiddle;
    int index = 0;
    int among = 0;
    float region[4] = {};
    if (how == "largest") {
        choice = PhotoFaceFit::Choice::Largest;
    } else if (how == "left" || how == "region") {
        const bool of = how == "left" && l.args.size() == 5 && l.args[3] == "of";
        const std::size_t want = how == "left" ? (of ? 5 : 3) : 6;
        if (l.args.size() != want)
            return "fit-photo FILE " + how + (how == "left" ? " N [of M]" : " U0 V0 U1 V1");
        try {
            if (how == "left") {
                choice = PhotoFaceFit::Choice::Index;
                index = std::stoi(l.args[2]) - 1;
                if (index < 0) return "fit-photo: faces are counted from 1";
                if (of) among = std::stoi(l.args[4]);
                if (of && among <= index) return "fit-photo: face " + l.args[2] + " of " + l.args[4] + "?";
            } else {
                for (std::size_t i = 0; i < 4; ++i) region[i] = std::stof(l.args[2 + i]);
            }
        } catch (const std::exception&) { return "fit-photo: not a number among " + l.args[2]; }
    } else if (!how.empty()) {
        return "fit-photo FILE [largest | left N [of M] | region U0 V0 U1 V1], not " + how;
    }

    // The photo as the editor decoded it: the fit measures the same picture the finder sees.
    auto decoded = std::make_shared<std::optional<Image>>();
    decodeImageFileAsync(absolute(file), OpenGalleryPlugin::kMaxPhotoSize,
                         [decoded](Image i) { *decoded = std::move(i); });
    if (!settleImageWork(kSettleFrames) || !decoded->has_value())
        return "the photo " + file + " took too long to read";
    const Image picture = std::move(**decoded);
    if (picture.empty()) return "cannot read the photo " + file;
    const std::shared_ptr<Texture>& shown = plugin->texture;
    if (!shown || shown->width() != picture.width() || shown->height() != picture.height())
        return "the editor does not show " + file + " (pick it first)";

    if (how == "region") {
        // A drawn face's photo says where its features are, as a face file does.
        std::optional<FacePoints> points;
        {
            std::ifstream in(absolute(file), std::ios::binary);
            const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                                  std::istreambuf_iterator<char>());
            if (const auto text = readPngText(bytes, kPngKeyword, kMaxTextBytes))
                points = parseFacePoints(*text);
        }
        if (!fitter->fitRegion({region[0], region[1], region[2], region[3]}, points))
            return "the photo cannot be measured";
    } else {
        fitter->fitPicture(picture, choice, index, false, among);
        // The finder works on its own thread; the frames after it hand its answer back.
        r.runFramesUntil(
            [fitter] {
                faceFinder().waitIdle();
                imageWorker().waitIdle(); // the face's sharp region, decoded again from the file
                return !fitter->busy();
            },
            kFitFrames);
        if (fitter->busy()) return "the face finder took more than " + std::to_string(kFitFrames) + " frames";
        if (choice == PhotoFaceFit::Choice::Index && index >= static_cast<int>(fitter->faces().size()))
            return "the photo " + file + " has " + std::to_string(fitter->faces().size()) + " faces, not " +
                   std::to_string(index + 1);
    }
    // A photo without a face is still placed (its middle), but whoever runs the script is told.
    if (how != "region" && fitter->faces().empty())
        log::warn("fit-photo: ", file, ": ", fitter->lastFit());
    else
        log::info("fit-photo: ", file, ": ", fitter->lastFit());
    return {};
}

} // namespace

FaceFinderSettings faceFinderSettings(const AppOptions& options) {
    FaceFinderSettings s;
    if (options.faceModel == "none")
        s.landmarkModel.clear();
    else if (!options.faceModel.empty())
        s.landmarkModel = absolute(options.faceModel);
    return s;
}

void applyPhotoOptions(const AppOptions& options) {
    if (!options.cameraPhoto.empty()) photoCamera().setPhoto(absolute(options.cameraPhoto));
    if (!options.faceModel.empty()) faceFinder().setSettings(faceFinderSettings(options));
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
    // What a person in a window sees when the picker opens: its own chooser, to tap.
    runner.addCommand("show-chooser",
                      {0, 0, "", [](ScriptRunner&, const ScriptLine&) -> std::string {
                           if (!galleryPicker().waiting())
                               return "the photo picker is not open (nothing asked for a photo)";
                           if (!showPhotoChooser()) return "there is no scene to show the chooser over";
                           return settle();
                       }});
    runner.addCommand("camera-photo", {1, 1, "FILE", [](ScriptRunner&, const ScriptLine& l) -> std::string {
                                           photoCamera().setPhoto(absolute(l.args[0]));
                                           return {};
                                       }});
    runner.addCommand("fit-photo", {1, 6, "FILE [largest | left N [of M] | region U0 V0 U1 V1]", fitPhoto});
    runner.addCommand("auto-fit", {1, 1, "on|off", [](ScriptRunner&, const ScriptLine& l) -> std::string {
                                       if (l.args[0] != "on" && l.args[0] != "off") return "auto-fit on|off";
                                       std::string error;
                                       PhotoFaceFit* fitter = editorFit(error);
                                       if (!fitter) return error;
                                       fitter->autoFit = l.args[0] == "on";
                                       return {};
                                   }});
    runner.addCommand("wait-images",
                      {0, 0, "", [](ScriptRunner&, const ScriptLine&) -> std::string { return settle(); }});
}

} // namespace bailo
