/*
 * Installs the bundled skill file into an agent's user skill directory without overwriting a copy
 * the user edited. install_skill reads the bundled SKILL.md and the installed one through
 * read_regular_file and compares their BLAKE3 digests; it reads the install record only when the
 * digests differ. write_install writes SKILL.md and then the record, each through write_atomic,
 * which fills a uniquely named temporary file in the same directory and renames it over the
 * target. All of the file work is blocking.
 */
#include "desktop-common/agents/agent_skill.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "async/unique_fd.h"
#include "common/blake3_hasher.h"
#include "common/codec/text.h"
#include "common/os_error.h"
#include "common/unicode.h"

namespace norvane::desktop {
namespace fs = std::filesystem;
namespace {

// The number of temporary names write_atomic tries (suffixes 0 to 99) when each one already
// exists, before it gives up.
constexpr int kTemporaryNames = 100;

// A file's bytes, read only when it is a regular file of at most `kMaxSkillBytes`. Opening never
// blocks (a FIFO in its place would hold the thread for good) and the type is checked on what was
// opened. The error number of a failed open is kept for the caller to tell a missing file apart.
struct ReadFailure {
  // Set only for a failed open and zero for every later failure, so ENOENT here means the path
  // itself could not be opened.
  int error_number = 0;
  Error error;
};

Result<std::string, ReadFailure> read_regular_file(const fs::path& path) {
  async::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return Unexpected(ReadFailure{errno, os_error(errno)});
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return Unexpected(ReadFailure{0, os_error(errno)});
  if (!S_ISREG(info.st_mode)) return Unexpected(ReadFailure{0, Error("not a regular file")});
  // The size from fstat rejects a large file before any read; the loop below checks again because
  // the file can grow while it is being read.
  if (static_cast<std::uint64_t>(info.st_size) > kMaxSkillBytes) {
    return Unexpected(ReadFailure{0, Error("file is larger than 16 MiB")});
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    // An interrupted read is retried, and a read of zero bytes means end of file.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Unexpected(ReadFailure{0, os_error(errno)});
    if (n == 0) return bytes;
    // With a limit of L bytes and L-10 already read, any chunk longer than 10 bytes fails here
    // rather than being appended.
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxSkillBytes) {
      return Unexpected(ReadFailure{0, Error("file is larger than 16 MiB")});
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // write may accept fewer bytes than asked, so the loop drops what was written and sends the
    // rest.
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Unexpected(os_error(errno));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // A failing fsync fails the whole write even though every byte was accepted.
  if (::fsync(fd) != 0) return Unexpected(os_error(errno));
  return {};
}

}  // namespace

std::string digest(std::string_view bytes) { return common::blake3_hex(bytes); }

// Plain string equality between the recorded digest and the digest of the installed file.
bool record_matches_installed(std::string_view installed_digest, const InstallRecord& record) {
  return record.digest == installed_digest;
}

fs::path skill_target_directory(const fs::path& home, McpHost host) {
  return home / (host == McpHost::codex ? ".codex" : ".claude") / "skills" / kSkillName;
}

Status write_atomic(const fs::path& file, std::string_view bytes) {
  fs::path directory = file.parent_path();
  // Both checks keep the temporary file in the target's own directory, so the final rename stays
  // within one file system.
  if (directory.empty()) return Unexpected(Error("skill file has no parent directory"));
  if (file.filename().empty()) return Unexpected(Error("skill file has no name"));
  // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) on "." + std::string.
  std::string prefix = ".";
  prefix += common::lossy_utf8(file.filename().native());
  prefix += ".norvane-";
  // For SKILL.md in process 4242 the temporaries are .SKILL.md.norvane-4242-0, then -1, and so on;
  // the pid keeps two processes from choosing the same names.
  prefix += std::to_string(::getpid());
  prefix += '-';

  for (int n = 0; n < kTemporaryNames; ++n) {
    fs::path temporary = directory / (prefix + std::to_string(n));
    // O_EXCL makes an existing name fail with EEXIST, so a leftover or concurrent file is never
    // reused, and O_NOFOLLOW refuses a symbolic link placed at that name.
    async::UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) {
      if (errno == EEXIST) continue;
      return Unexpected(Error("could not create " + temporary.string(), os_error(errno)));
    }
    if (auto written = write_all(fd.get(), bytes); !written) {
      // The descriptor is closed before the temporary file is unlinked, and the write error, not
      // any unlink error, is the one reported.
      fd.reset();
      ::unlink(temporary.c_str());
      return Unexpected(Error("could not write " + temporary.string(), written.error()));
    }
    // close is called explicitly so its error can be seen; if it fails, the temporary file is
    // removed.
    if (::close(fd.release()) != 0) {
      ::unlink(temporary.c_str());
      return Unexpected(Error("could not write " + temporary.string(), os_error(errno)));
    }
    // rename swaps the target in one step, so a reader sees either the old file or the new one,
    // never a partial file.
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
      return Unexpected(Error("could not install " + file.string(), os_error(errno)));
    }
    return {};
  }
  return Unexpected(Error("could not create a temporary skill file"));
}

Status write_record(const fs::path& directory, std::string_view digest_text) {
  std::string json;
  // The record holds only the digest, serialized with the closed InstallRecord schema.
  common::codec::append_text(InstallRecord{std::string(digest_text)}, json);
  return write_atomic(directory / kInstallRecordFile, json);
}

Status write_install(const fs::path& directory, std::string_view body, std::string_view digest_text) {
  // If the record write fails after SKILL.md succeeded, the next run finds SKILL.md equal to the
  // source and rewrites the record through the unchanged path.
  if (auto written = write_atomic(directory / kSkillFile, body); !written) return written;
  return write_record(directory, digest_text);
}

Result<SkillInstallOutcome> install_skill(const fs::path& skills_directory, const fs::path& home, McpHost host) {
  const fs::path source = skills_directory / kSkillName / kSkillFile;
  auto body = read_regular_file(source);
  if (!body) {
    return Unexpected(Error("the bundled " + std::string(kSkillName) + " skill is unavailable at " + source.string(),
                            body.error().error));
  }
  // An empty bundled file is refused, so an empty copy is never installed.
  if (body->empty()) return Unexpected(Error("the bundled " + std::string(kSkillName) + " skill is empty"));
  const std::string source_digest = digest(*body);

  const fs::path target = skill_target_directory(home, host);
  struct stat info {};
  // lstat does not follow a symbolic link, so a link at the target is not a directory and is
  // refused below.
  if (::lstat(target.c_str(), &info) != 0) {
    // Only a missing target is created; any other lstat error stops the install.
    if (errno != ENOENT) return Unexpected(Error("could not inspect " + target.string(), os_error(errno)));
    std::error_code ec;
    // This also creates the .codex or .claude directory and the skills parent if they are missing.
    fs::create_directories(target, ec);
    if (ec) return Unexpected(Error("could not create " + target.string(), Error(ec.message())));
    if (auto written = write_install(target, *body, source_digest); !written) return Unexpected(written.error());
    return SkillInstallOutcome::installed;
  }
  if (!S_ISDIR(info.st_mode)) return Unexpected(Error(target.string() + " is not a skill directory"));

  auto installed = read_regular_file(target / kSkillFile);
  if (!installed) {
    return Unexpected(
        Error(target.string() + " exists but does not contain " + std::string(kSkillFile), installed.error().error));
  }
  const std::string installed_digest = digest(*installed);
  // When the content is the same, nothing is copied, but the record is rewritten so that a missing
  // or stale record comes to match.
  if (installed_digest == source_digest) {
    if (auto written = write_record(target, source_digest); !written) return Unexpected(written.error());
    return SkillInstallOutcome::unchanged;
  }

  const fs::path record_path = target / kInstallRecordFile;
  auto record_text = read_regular_file(record_path);
  if (!record_text) {
    // A differing copy with no record is treated as the user's own and kept.
    if (record_text.error().error_number == ENOENT) return SkillInstallOutcome::kept;
    return Unexpected(Error("could not read " + record_path.string(), record_text.error().error));
  }
  auto record = common::codec::read_text<InstallRecord>(*record_text);
  if (!record) return Unexpected(Error("could not read " + record_path.string(), record.error()));
  // Replace only when the record matches the installed copy: record A, installed A and source B
  // gives updated, while installed C with record A gives kept.
  if (!record_matches_installed(installed_digest, *record)) return SkillInstallOutcome::kept;
  if (auto written = write_install(target, *body, source_digest); !written) return Unexpected(written.error());
  return SkillInstallOutcome::updated;
}

}  // namespace norvane::desktop
