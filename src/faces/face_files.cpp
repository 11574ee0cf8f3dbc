/*
 * Keeps stored faces as PNG files whose names are their local time, so plain name order is time
 * order and no index is needed. A store encodes first, then creates and lists the folder, writes
 * the new file under a free name and only then evicts the oldest face if the folder was full.
 * Reading checks the file and its declared size before it decodes. Nothing is held in memory
 * between calls: the folder's contents are the only state, and failures come back as empty results
 * or report lines.
 */
#include "faces/face_files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <unistd.h>

#include "platform/core/file_io.h"
#include "platform/core/log.h"
#include "platform/device/device.h"
#include "platform/media/image_codec.h"

namespace bailo::faces {

namespace fs = std::filesystem;

std::string facesFolder() { return device().dataDir + "/faces/"; }

// Fields are padded with zeros to a fixed width, which is what makes comparing names as text
// compare times: "2026-01-09 ..." sorts before "2026-01-10 ...", where an unpadded 9 would sort
// after 10.
std::string faceFileName(const LocalDateTime& t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d-%02d-%02d.png", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return buf;
}

bool isFaceFile(const std::string& pathOrName) {
    std::string ext = fs::path(pathOrName).extension().string();
    // ASCII only: the culture-independent upper-casing, so no locale turns "i" into "İ".
    for (char& c : ext)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return std::find(ImageExtensions.begin(), ImageExtensions.end(), ext) != ImageExtensions.end();
}

std::vector<FaceFileEntry> listNewestFirst(const std::string& folder) {
    std::vector<FaceFileEntry> out;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return out;
    fs::directory_iterator it(folder, ec), end;
    if (ec) {
        log::warn("Faces: cannot list ", folder, ": ", ec.message());
        return out;
    }
    for (; it != end; it.increment(ec)) {
        if (ec) {
            log::warn("Faces: listing ", folder, " stopped: ", ec.message());
            break;
        }
        // A file that cannot be examined is skipped on its own error code, so ec keeps telling
        // only of the walk itself.
        std::error_code fec;
        if (!it->is_regular_file(fec)) continue;
        out.push_back({it->path().string(), it->path().filename().string()});
    }
    std::sort(out.begin(), out.end(),
              [](const FaceFileEntry& a, const FaceFileEntry& b) { return a.name > b.name; });
    return out;
}

std::vector<FaceFileEntry> onlyFaces(const std::vector<FaceFileEntry>& files) {
    std::vector<FaceFileEntry> out;
    std::copy_if(files.begin(), files.end(), std::back_inserter(out),
                 [](const FaceFileEntry& f) { return isFaceFile(f.name); });
    return out;
}

std::string resolveInFolder(const std::string& folder, const std::string& pathOrName) {
    if (pathOrName.empty() || folder.empty()) return {};
    std::error_code ec;
    fs::path base = fs::weakly_canonical(fs::path(folder), ec);
    if (ec) return {};
    if (base.filename().empty()) base = base.parent_path(); // "…/faces/" names the folder "…/faces"
    // A bare name is a name in the folder; anything with a separator must lead there. Links
    // are followed first, so a link inside the folder that points out of it is refused too.
    const fs::path given(pathOrName);
    // With the folder "/data/faces", the name "a.png" becomes "/data/faces/a.png" and passes,
    // while "/data/faces/old/a.png" has the parent "/data/faces/old" and is refused.
    const fs::path full =
        fs::weakly_canonical(given.has_parent_path() ? given : fs::path(folder) / given, ec);
    if (ec || full.parent_path() != base) return {};
    // The extension is tested on the resolved name, so a link "a.png" to "notes.txt" in the same
    // folder is refused.
    if (!isFaceFile(full.filename().string())) return {};
    return full.string();
}

std::string deletionRefusal(const std::string& folder, const std::string& file) {
    std::error_code ec;
    fs::path lexical = fs::absolute(folder, ec).lexically_normal();
    if (lexical.filename().empty()) lexical = lexical.parent_path();
    // Only the parent is resolved; the folder's own name is kept as written. If that name were a
    // link, the file's real parent would differ from this path and the deletion would be refused.
    const fs::path real = fs::weakly_canonical(lexical.parent_path(), ec) / lexical.filename();
    if (ec) return "its folder cannot be resolved: " + ec.message();
    if (fs::is_symlink(fs::symlink_status(lexical, ec)))
        return log::cat(lexical.string(), " is a link to ", fs::weakly_canonical(lexical, ec).string(),
                        ", outside the app's folder");
    const fs::path target = fs::weakly_canonical(fs::absolute(file, ec), ec);
    if (ec) return "it cannot be resolved: " + ec.message();
    if (target.parent_path() != real)
        return log::cat("it leads to ", target.string(), ", outside ", real.string());
    return {};
}

void RemoveOldestFace(std::vector<FaceFileEntry> files, StoreReport& report) {
    if (files.empty()) return;
    std::sort(files.begin(), files.end(),
              [](const FaceFileEntry& a, const FaceFileEntry& b) { return a.name < b.name; });
    for (const FaceFileEntry& f : files) report.lines.push_back("Face file kept: " + f.path);
    std::error_code ec;
    if (std::string why =
            deletionRefusal(fs::path(files.front().path).parent_path().string(), files.front().path);
        !why.empty()) {
        report.warnings.push_back("The oldest face " + files.front().path + " is kept: " + why);
        return;
    }
    // remove() returns false without an error when the file does not exist, hence the two endings
    // of the message.
    if (fs::remove(files.front().path, ec))
        report.lines.push_back("Oldest face deleted: " + files.front().path);
    else
        report.errors.push_back("Cannot delete the oldest face " + files.front().path +
                                (ec ? ": " + ec.message() : ": it is gone"));
}

std::string nextFaceFileName(const std::string& name) {
    LocalDateTime t;
    char tail = 0;
    // The last letter is read as a character because sscanf does not report whether literal text
    // after the last conversion matched. Building the name again and comparing it rejects what
    // sscanf lets through, such as unpadded numbers or text after ".png".
    if (std::sscanf(name.c_str(), "%4d-%2d-%2d %2d-%2d-%2d.pn%c", &t.year, &t.month, &t.day, &t.hour,
                    &t.minute, &t.second, &tail) != 7 ||
        tail != 'g' || faceFileName(t) != name)
        return {};
    // Counting in seconds carries over: 23-59-59 on one day becomes 00-00-00 on the next.
    return faceFileName(fromUnixSeconds(toUnixSeconds(t) + 1));
}

std::string writeUnderFreeName(const std::string& folder, std::string name,
                               const std::vector<std::uint8_t>& bytes, std::string& error) {
    // Published only under a free name: a taken one (another run, the same second) gives the
    // next second, so no stored face is ever written over.
    AtomicFile file = AtomicFile::begin(folder + name, error);
    if (!file.open() || !file.write(bytes.data(), bytes.size(), error)) return {};
    const auto next = [&folder](const std::string& taken) {
        const std::string n = nextFaceFileName(fs::path(taken).filename().string());
        return n.empty() ? std::string() : folder + n;
    };
    return file.commitUnderFreeName(next, 3600, error);
}

StoreReport storeFace(const std::string& folder, const std::string& name, const Image& image,
                      const std::optional<FacePoints>& points) {
    StoreReport report;
    std::vector<PngText> texts;
    if (points) texts.push_back({kPngKeyword, facePointsText(*points)});
    const std::vector<std::uint8_t> png = encodePng(image, 6, texts);
    if (png.empty()) {
        report.errors.push_back("Cannot encode the face " + std::to_string(image.width()) + "x" +
                                std::to_string(image.height()) + " as PNG");
        return report;
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    // create_directories returns false for a folder that already exists, so the error code is
    // tested instead.
    if (ec) {
        report.errors.push_back("Cannot create the faces folder " + folder + ": " + ec.message());
        return report;
    }
    // Listed before the write, so the new face is neither counted nor open to eviction.
    const std::vector<FaceFileEntry> listed = listNewestFirst(folder);
    for (const FaceFileEntry& f : listed) report.lines.push_back(f.path);
    const std::vector<FaceFileEntry> kept = onlyFaces(listed);

    std::string error;
    report.path = writeUnderFreeName(folder, name, png, error);
    if (report.path.empty()) {
        report.errors.push_back("Cannot save the face as " + folder + name + ": " + error);
        return report;
    }
    report.saved = true;
    report.bytes = png.size();
    // With 19 faces before, the new one makes 20 and nothing goes; with 20 it makes 21 and one
    // goes. A folder that already holds 25 stays at 25, since a store removes one at most.
    if (static_cast<int>(kept.size()) >= kMaxFaces) RemoveOldestFace(kept, report);
    return report;
}

Image decodeFaceFile(const std::string& path, int maxSize, std::optional<FacePoints>* points) {
    // Cleared first so that every early return leaves no points of an earlier file behind.
    if (points) points->reset();
    std::string bytes, why;
    if (path.empty() || !readInputFile(path, kFaceFileKind, bytes, why)) {
        if (!path.empty()) log::warn("Faces: ", path, " ", why);
        return {};
    }
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                             bytes.size());
    // The size is read from the file's own declaration, so an oversized picture is turned away
    // before its pixels are unpacked.
    const SizeI declared = declaredImageSize(data);
    if (declared.width > kMaxFaceSide || declared.height > kMaxFaceSide) {
        log::warn("Faces: ", path, " declares ", declared.width, "x", declared.height, ", over ",
                  kMaxFaceSide, " px a side: no face is that large");
        return {};
    }
    Image img = decodeImage(data, DecodeOptions{PixelFormat::RGBA32, maxSize, false});
    if (points && !img.empty())
        if (const auto text = readPngText(data, kPngKeyword, kMaxTextBytes)) {
            *points = parseFacePoints(*text);
            if (!*points)
                log::warn("Face file ", path, ": its face points do not read as a face; it keeps still");
        }
    return img;
}

} // namespace bailo::faces
