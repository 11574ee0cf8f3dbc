// The one reader of outside files and the one atomic writer: what each refuses (without
// blocking on a pipe, without reading a device, without replacing what is no regular file),
// and that writers in separate processes never meet in one temporary file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/file_io.h"

using namespace bailo;
namespace fs = std::filesystem;

namespace {

// Tests reading and atomic writing against real files, folders, pipes, links and devices in a
// temporary Folder that removes itself. Reading is checked through readInputFile, inputFileRefusal
// and openInputFile, which must agree on what they refuse and why. Writing goes through an
// AtomicFile, which fills a temporary in the target's folder and publishes it by commit, and the
// tests list the folder afterwards to find leftovers. The last tests fork child processes to check
// that writers do not collide and that a temporary's lock ends with its writer.
struct Folder {
    fs::path path;
    Folder() {
        // Must be a writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/bailo-file-io-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~Folder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    [[nodiscard]] std::string at(const std::string& name) const { return (path / name).string(); }
    [[nodiscard]] std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(path)) out.push_back(e.path().filename().string());
        return out;
    }
};

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(FileIo, ReadingTakesOnlyARegularFileWithinItsKindsLimitAndNeverBlocks) {
    Folder dir;
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is read.
    std::ofstream(dir.at("ok.txt")) << "a=1";
    { std::ofstream empty(dir.at("empty.txt")); }
    fs::create_directory(dir.at("folder"));
    ASSERT_EQ(::mkfifo(dir.at("pipe").c_str(), 0644), 0); // no writer: an open that waits never returns
    fs::create_symlink("/dev/zero", dir.at("zeros"));
    {
        // Sparse: a gigabyte declared, nothing written.
        const int fd = ::open(dir.at("sparse").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
        ::close(fd);
    }
    // 4u << 20 is 4194304 bytes, the 4 MB named in the refusal. The sparse file declares 1 GB, so
    // its size alone must rule it out.
    const FileKind small{"script", 4u << 20};
    const struct {
        const char* name;
        std::string path;
        std::string refusal; // empty: read
        std::string bytes;
    } cases[] = {
        {"a plain file", dir.at("ok.txt"), "", "a=1"},
        {"an empty file", dir.at("empty.txt"), "", ""},
        {"a missing file", dir.at("none"), "does not exist", ""},
        {"a folder", dir.at("folder"), "is a folder, not a file", ""},
        {"a pipe with no writer", dir.at("pipe"), "is not a plain file (a pipe)", ""},
        {"a device that never ends", "/dev/zero", "is not a plain file (a device)", ""},
        {"a link to one", dir.at("zeros"), "is not a plain file (a device)", ""},
        {"a gigabyte, sparse", dir.at("sparse"), "is over 4 MB, too large for a script", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with old content to show that a refused or empty file clears the buffer instead
        // of leaving stale bytes for the caller.
        std::string bytes = "left over", why;
        EXPECT_EQ(readInputFile(c.path, small, bytes, why), c.refusal.empty());
        EXPECT_EQ(why, c.refusal);
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(inputFileRefusal(c.path, small), c.refusal);
        InputFile opened = openInputFile(c.path, small, why);
        EXPECT_EQ(opened.open(), c.refusal.empty());
        if (opened.open()) {
            EXPECT_EQ(opened.size(), c.bytes.size());
            // Reads block again once the file is known to be plain.
            EXPECT_EQ(::fcntl(opened.fd(), F_GETFL) & O_NONBLOCK, 0);
        }
    }
}

TEST(FileIo, WritingReplacesOnlyRegularFilesAndLeavesNoTemporary) {
    Folder dir;
    std::ofstream(dir.at("old.txt")) << "old";
    fs::create_directory(dir.at("folder"));
    ASSERT_EQ(::mkfifo(dir.at("pipe").c_str(), 0644), 0);
    // This link is judged by the device it leads to and refused, while the link to a regular file
    // below is accepted and itself replaced.
    fs::create_symlink("/dev/full", dir.at("full"));
    std::ofstream(dir.at("real.txt")) << "behind a link";
    fs::create_symlink(dir.at("real.txt"), dir.at("link.txt"));
    const struct {
        const char* name;
        std::string target;
        bool written;
        fs::file_type typeAfter; // of the target, links not followed
    } cases[] = {
        {"a new file", dir.at("new.txt"), true, fs::file_type::regular},
        {"an old file", dir.at("old.txt"), true, fs::file_type::regular},
        {"a link to a file (replaced as a rename does)", dir.at("link.txt"), true, fs::file_type::regular},
        {"a folder", dir.at("folder"), false, fs::file_type::directory},
        {"a pipe", dir.at("pipe"), false, fs::file_type::fifo},
        {"a link to a device", dir.at("full"), false, fs::file_type::symlink},
        {"a folder that does not exist", dir.at("none/x.txt"), false, fs::file_type::not_found},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_EQ(writeFileAtomically(c.target, std::string_view("new"), why), c.written) << why;
        EXPECT_EQ(why.empty(), c.written) << why;
        // symlink_status looks at the entry itself. Following links would report a regular file
        // for link.txt even if the link had not been replaced.
        EXPECT_EQ(fs::symlink_status(c.target).type(), c.typeAfter);
        if (c.written) { EXPECT_EQ(readAll(c.target), "new"); }
        // Looked for after refused writes too, since a failure must clean up after itself just as
        // a success does.
        for (const std::string& n : dir.names()) EXPECT_FALSE(isAtomicTemp(n)) << "left behind: " << n;
    }
    EXPECT_EQ(readAll(dir.at("real.txt")), "behind a link") << "the link's target is not written through";
}

TEST(FileIo, PublishingWithoutReplacingTakesTheNextFreeNameOrTheSameFile) {
    Folder dir;
    std::ofstream(dir.at("a1")) << "first";
    std::ofstream(dir.at("a2")) << "second";
    // Raises the last character, so a1 gives a2 and then a3; that is enough for the single digits
    // used here.
    const auto next = [](const std::string& taken) {
        std::string n = taken;
        ++n.back();
        return n;
    };
    std::string why;
    {
        AtomicFile f = AtomicFile::begin(dir.at("a1"), why);
        ASSERT_TRUE(f.open()) << why;
        ASSERT_TRUE(f.write("third", 5, why));
        bool taken = false;
        // A refusal because the name is taken leaves the temporary usable, so the same object can
        // go on to commitUnderFreeName. That call finds a1 and a2 taken and publishes as a3.
        EXPECT_FALSE(f.commit(Publish::NeverReplace, why, &taken));
        EXPECT_TRUE(taken);
        EXPECT_EQ(f.commitUnderFreeName(next, 10, why), dir.at("a3")) << why;
    }
    EXPECT_EQ(readAll(dir.at("a1")), "first");
    EXPECT_EQ(readAll(dir.at("a2")), "second");
    EXPECT_EQ(readAll(dir.at("a3")), "third");
    {
        AtomicFile f = AtomicFile::begin(dir.at("a1"), why);
        ASSERT_TRUE(f.write("second", 6, why));
        // Compares a taken name with the unpublished temporary, so written bytes must already be
        // readable through its path. a1 holds "first" and differs, a2 holds "second" and matches,
        // so a2 is returned and no new file appears.
        const auto same = [&](const std::string& p) { return readAll(p) == readAll(f.tempPath()); };
        EXPECT_EQ(f.commitUnderFreeName(next, 10, why, same), dir.at("a2"))
            << "the same file is already there";
    }
    {
        AtomicFile f = AtomicFile::begin(dir.at("a1"), why);
        ASSERT_TRUE(f.write("x", 1, why));
        // With a limit of 3 the names a1, a2 and a3 are tried and found taken, so the result is an
        // empty path with the reason in why.
        EXPECT_EQ(f.commitUnderFreeName(next, 3, why), "");
        EXPECT_NE(why.find("names after it are taken"), std::string::npos) << why;
    }
    // Counted after the blocks have closed, because a temporary that was not published goes away
    // with its AtomicFile.
    EXPECT_EQ(dir.names().size(), 3u) << "no temporary is left";
}

TEST(FileIo, TemporaryNamesAreKnownByTheirShape) {
    // The shape is a dot, the target name, a dot, two numbers joined by a hyphen, then .part. The
    // target may contain dots itself, as in .a.b.c.1-2.part, which belongs to a.b.c, but it may
    // not be empty, which rules out ..1-2.part.
    const struct {
        const char* name;
        bool temp;
        const char* target;
    } cases[] = {
        {".prefs.dat.123-0.part", true, "prefs.dat"},
        {".recording_2026_06_01_12_00_00_000.mp4.4242-17.part", true,
         "recording_2026_06_01_12_00_00_000.mp4"},
        {".a.b.c.1-2.part", true, "a.b.c"},
        {"movie.mp4.part", false, ""},
        {".movie.mp4.part", false, ""},
        {".movie.mp4.12.part", false, ""},
        {".movie.mp4.12-x.part", false, ""},
        {"..1-2.part", false, ""},
        {".part", false, ""},
    };
    for (const auto& c : cases) {
        std::string target;
        EXPECT_EQ(isAtomicTemp(c.name, &target), c.temp) << c.name;
        if (c.temp) {
            EXPECT_EQ(target, c.target) << c.name;
            EXPECT_TRUE(isAtomicTempOf(c.name, c.target)) << c.name;
        }
    }
}

// Eight processes publishing at once under one name: each file that ends up there is whole and
// is the one its writer put there, and every writer succeeds.
TEST(FileIo, ProcessesWritingOneNameAtOnceEachPublishTheirOwnFile) {
    Folder dir;
    constexpr int kWriters = 8;
    // The gate is a starting signal: a read on it returns once every write end is closed. Each
    // child therefore closes its inherited copy before reading, and the parent closes its own
    // after the last fork. The results pipe carries one line per child back to the parent.
    int gate[2], results[2];
    ASSERT_EQ(::pipe(gate), 0);
    ASSERT_EQ(::pipe(results), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kWriters; ++i) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(gate[1]);
            char go = 0;
            (void)!::read(gate[0], &go, 1); // all start together, when the gate closes
            // Each writer fills its file with its own letter, so a file mixed from two writers, or
            // credited to the wrong one, fails the comparison below.
            const std::string mine(200000, static_cast<char>('a' + i));
            std::string why;
            AtomicFile f = AtomicFile::begin(dir.at("video.mp4"), why);
            std::string got;
            // Each taken name gets one more plus sign. Eight writers need at most seven of them,
            // far below the limit of 100.
            if (f.open() && f.write(mine.data(), mine.size(), why))
                got = f.commitUnderFreeName([](const std::string& t) { return t + "+"; }, 100, why);
            // A line this short goes into the pipe in one piece, so lines from different children
            // do not mix. The child then leaves through _exit, which runs no destructors;
            // otherwise its copy of Folder would delete the directory the others are still using.
            const std::string line = std::string(1, static_cast<char>('a' + i)) + " " + got + "\n";
            (void)!::write(results[1], line.data(), line.size());
            ::_exit(got.empty() ? 1 : 0);
        }
        children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    ::close(results[1]);
    // Children are waited for before their results are read, which works because eight short lines
    // fit in the pipe's buffer. Much longer output would block the children and this loop with
    // them.
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string all;
    char buf[4096];
    // Reaches end of file because the parent has closed its write end and the children have
    // exited.
    for (ssize_t n; (n = ::read(results[0], buf, sizeof buf)) > 0;)
        all.append(buf, static_cast<std::size_t>(n));
    ::close(results[0]);
    std::istringstream lines(all);
    std::set<std::string> paths;
    for (std::string line; std::getline(lines, line);) {
        const char who = line[0];
        // The path starts at index 2, after the writer's letter and a space.
        const std::string path = line.substr(2);
        ASSERT_FALSE(path.empty()) << who << " published nothing";
        EXPECT_EQ(readAll(path), std::string(200000, who)) << path << " is not " << who << "'s";
        paths.insert(path);
    }
    // The set drops duplicates, so eight entries mean that no two writers were given the same
    // name.
    EXPECT_EQ(paths.size(), static_cast<std::size_t>(kWriters));
    EXPECT_EQ(dir.names().size(), static_cast<std::size_t>(kWriters)) << "and no temporary is left";
}

// A temporary is locked while it is written: a sweep tells a live writer from a dead one.
TEST(FileIo, ALiveWritersTemporaryIsHeldAndADeadOnesIsNot) {
    Folder dir;
    std::string why;
    AtomicFile live = AtomicFile::begin(dir.at("x"), why);
    ASSERT_TRUE(live.open()) << why;
    EXPECT_TRUE(heldByLiveWriter(live.tempPath()));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // _exit skips the destructor, so the temporary stays in the folder, while the system
        // releases the lock as the process ends.
        AtomicFile f = AtomicFile::begin(dir.at("y"), why);
        ::_exit(f.open() ? 0 : 1); // killed mid-write, as far as its temporary can tell
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The parent cannot know the name of the child's temporary, so it searches by shape and
    // target. Asking for y passes over the live temporary, which belongs to x.
    std::string dead;
    for (const std::string& n : dir.names())
        if (isAtomicTempOf(n, "y")) dead = dir.at(n);
    ASSERT_FALSE(dead.empty());
    EXPECT_FALSE(heldByLiveWriter(dead));
}
