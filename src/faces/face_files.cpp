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

#include "platform/core/log.h"
#include "platform/device/device.h"
#include "platform/media/image_codec.h"

namespace bailo::faces {

namespace fs = std::filesystem;

std::string facesFolder() { return device().dataDir + "/faces/"; }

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
    const fs::path full =
        fs::weakly_canonical(given.has_parent_path() ? given : fs::path(folder) / given, ec);
    if (ec || full.parent_path() != base) return {};
    if (!isFaceFile(full.filename().string())) return {};
    return full.string();
}

void RemoveOldestFace(std::vector<FaceFileEntry> files, StoreReport& report) {
    if (files.empty()) return;
    std::sort(files.begin(), files.end(),
              [](const FaceFileEntry& a, const FaceFileEntry& b) { return a.name < b.name; });
    for (const FaceFileEntry& f : files) report.lines.push_back("Face file kept: " + f.path);
    std::error_code ec;
    if (fs::remove(files.front().path, ec))
        report.lines.push_back("Oldest face deleted: " + files.front().path);
    else
        report.errors.push_back("Cannot delete the oldest face " + files.front().path +
                                (ec ? ": " + ec.message() : ": it is gone"));
}

bool writeFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes,
                         std::string& error) {
    static std::atomic<unsigned> counter{0};
    const std::string temp = log::cat(path, ".tmp-", ::getpid(), "-", counter.fetch_add(1));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = std::string("cannot create ") + temp + ": " + std::strerror(errno);
        return false;
    }
    auto fail = [&](const char* what) {
        error = std::string(what) + " " + temp + ": " + std::strerror(errno);
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("cannot write");
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return fail("cannot flush");
    if (::close(fd) != 0) {
        error = std::string("cannot close ") + temp + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        error = std::string("cannot rename ") + temp + " to " + path + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    // The folder's entry too, so that the new name survives a power cut.
    const std::string dir = fs::path(path).parent_path().string();
    const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        (void)::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

std::string nextFaceFileName(const std::string& name) {
    LocalDateTime t;
    char tail = 0;
    if (std::sscanf(name.c_str(), "%4d-%2d-%2d %2d-%2d-%2d.pn%c", &t.year, &t.month, &t.day, &t.hour,
                    &t.minute, &t.second, &tail) != 7 ||
        tail != 'g' || faceFileName(t) != name)
        return {};
    return faceFileName(fromUnixSeconds(toUnixSeconds(t) + 1));
}

std::string writeUnderFreeName(const std::string& folder, std::string name,
                               const std::vector<std::uint8_t>& bytes, std::string& error) {
    static std::atomic<unsigned> counter{0};
    const std::string temp = log::cat(folder, ".face.tmp-", ::getpid(), "-", counter.fetch_add(1));
    if (!writeFileAtomically(temp, bytes, error)) return {};
    // A hard link never replaces: a taken name (another run, the same second) fails with
    // EEXIST and the next second is tried, so no stored face is ever written over.
    constexpr int kTries = 3600;
    for (int i = 0; i < kTries && !name.empty(); ++i) {
        std::string path = folder + name;
        if (::link(temp.c_str(), path.c_str()) == 0) {
            ::unlink(temp.c_str());
            return path;
        }
        if (errno != EEXIST) {
            error = std::string("cannot name it ") + path + ": " + std::strerror(errno);
            ::unlink(temp.c_str());
            return {};
        }
        name = nextFaceFileName(name);
    }
    error = "no free name after it";
    ::unlink(temp.c_str());
    return {};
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
    if (ec) {
        report.errors.push_back("Cannot create the faces folder " + folder + ": " + ec.message());
        return report;
    }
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
    if (static_cast<int>(kept.size()) >= kMaxFaces) RemoveOldestFace(kept, report);
    return report;
}

Image decodeFaceFile(const std::string& path, std::optional<FacePoints>* points) {
    if (points) points->reset();
    std::error_code ec;
    if (path.empty() || !fs::is_regular_file(path, ec)) return {};
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return {};
    Image img = decodeImage(bytes, DecodeOptions{PixelFormat::RGBA32, 0, false});
    if (points && !img.empty())
        if (const auto text = readPngText(bytes, kPngKeyword, kMaxTextBytes)) {
            *points = parseFacePoints(*text);
            if (!*points)
                log::warn("Face file ", path, ": its face points do not read as a face; it keeps still");
        }
    return img;
}

} // namespace bailo::faces
