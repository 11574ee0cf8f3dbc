// The faces folder and its files: "<app data folder>/faces/", one PNG per stored face, named
// by the local date and time of storing ("yyyy-MM-dd HH-mm-ss.png"), at most twenty.
//
// Only files whose extension, upper-cased, is ".PNG" count as faces: anything else in the
// folder is never listed, counted or evicted. Name order is storing order, so the first name
// is the oldest face and the last the newest.
//
// The functions that touch the disk block: the store runs on the image worker; listing is
// cheap enough for the main thread. None of them throws.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "characters/face_points.h"
#include "platform/core/wall_clock.h"
#include "platform/render/image.h"

namespace bailo::faces {

// The accepted face extensions, upper-cased.
inline const std::vector<std::string> ImageExtensions{".PNG"};
inline constexpr int kMaxFaces = 20;

// One file of the faces folder, as a listing gives it.
struct FaceFileEntry {
    std::string path; // full path
    std::string name; // file name with extension
    friend bool operator==(const FaceFileEntry&, const FaceFileEntry&) = default;
};

// "<data dir>/faces/" of the running app.
[[nodiscard]] std::string facesFolder();
// "yyyy-MM-dd HH-mm-ss.png".
[[nodiscard]] std::string faceFileName(const LocalDateTime& t);
// The name a second later ("2026-01-01 00-00-00.png" -> "... 00-00-01.png"); empty when
// `name` is not one faceFileName() makes.
[[nodiscard]] std::string nextFaceFileName(const std::string& name);
// Stores `bytes` in `folder` (ending in '/') as `name`, or when that is taken as the first
// free name a second at a time after it, never over an existing file. The full path, or
// empty with `error` set.
[[nodiscard]] std::string writeUnderFreeName(const std::string& folder, std::string name,
                                             const std::vector<std::uint8_t>& bytes, std::string& error);
// The extension, upper-cased without regard to locale, is one of ImageExtensions.
[[nodiscard]] bool isFaceFile(const std::string& pathOrName);

// Every regular file of `folder`, by name from last to first. A missing or unreadable
// folder gives an empty list; listing never creates it.
[[nodiscard]] std::vector<FaceFileEntry> listNewestFirst(const std::string& folder);
// The face files of a listing, keeping its order.
[[nodiscard]] std::vector<FaceFileEntry> onlyFaces(const std::vector<FaceFileEntry>& files);

// A face file named by `pathOrName` inside `folder`: a bare name is looked up there, a path
// must lead into the folder itself (not below it, not out of it). Empty when the name is not
// a face file or the path leaves the folder.
[[nodiscard]] std::string resolveInFolder(const std::string& folder, const std::string& pathOrName);

// What a store did, to be logged on the main thread in this order.
struct StoreReport {
    bool saved = false;
    std::string path;
    std::size_t bytes = 0;
    std::vector<std::string> lines;    // informational, in order
    std::vector<std::string> errors;   // failures, in order
    std::vector<std::string> warnings; // what was left alone, and why
};

// Empty when `file` may be deleted as a face of `folder`: its real path (links and ".."
// followed) lies directly in the folder's real place, the folder's own name not being a link
// out of its parent. Else why not: a faces folder that is a link elsewhere, or a face that is
// a link out, is never followed by a deletion.
[[nodiscard]] std::string deletionRefusal(const std::string& folder, const std::string& file);

// Sorts `files` by name from first to last and deletes the first, noting every file and
// the deleted one in `report`. Exactly one file is deleted, however many there are.
void RemoveOldestFace(std::vector<FaceFileEntry> files, StoreReport& report);

// The whole store of one face, blocking: encodes the image as PNG, creates the folder,
// lists it, writes "<folder><name>" through a temporary file, or when that name is taken (a
// face stored the same second, by this run or another) the next free second, so that no face
// is lost and name order stays storing order; and, when twenty or more faces were there before, evicts the oldest one.
// The eviction happens only once the new file is safely in place, so a disk that refuses the
// write never costs a stored face.
// The face's points, when it has them, go in the file as a text chunk (face_points.h).
[[nodiscard]] StoreReport storeFace(const std::string& folder, const std::string& name, const Image& image,
                                    const std::optional<FacePoints>& points = std::nullopt);

// A stored face is a crop of the screen: a file declaring a side longer than this is no face
// of ours, and is not decoded.
inline constexpr int kMaxFaceSide = 4096;

// Reads and decodes a face file (worker thread), at most `maxSize` pixels on its longer side
// (0: its own size). Empty when the file is gone, is not a plain file within a face file's
// size, declares more than kMaxFaceSide a side, or does not decode. `points` receives the
// points stored with it, or none (an older file, a damaged or implausible chunk).
[[nodiscard]] Image decodeFaceFile(const std::string& path, int maxSize = 0,
                                   std::optional<FacePoints>* points = nullptr);

} // namespace bailo::faces
