#include "modules/edge_baustein/cab_auspacken.hpp"

#include <fcntl.h>
#include <mspack.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>

namespace korvex::edge_baustein {

namespace {

std::string system_text(int error) { return std::error_code(error, std::system_category()).message(); }

// libmspack reaches files only through this table. Reading takes the
// cabinet's path as given; writing takes an entry's checked parts joined by
// '/' and opens them below the runtime folder without following any link.
struct Files {
  mspack_system sys;  // first member: libmspack hands `&sys` back as `self`
  int root = -1;
};

struct OpenFile {
  int fd;
};

int fd_of(mspack_file* file) { return reinterpret_cast<OpenFile*>(file)->fd; }

mspack_file* wrap(int fd) {
  if (fd < 0) return nullptr;
  return reinterpret_cast<mspack_file*>(new OpenFile{fd});
}

// A folder below `dir`, created when missing; a link there is refused.
int enter(int dir, const std::string& name) {
  if (::mkdirat(dir, name.c_str(), 0755) != 0 && errno != EEXIST) return -1;
  return ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int open_below(int root, const std::string& relative) {
  int dir = root;
  std::size_t start = 0;
  for (std::size_t slash; (slash = relative.find('/', start)) != std::string::npos; start = slash + 1) {
    const int next = enter(dir, relative.substr(start, slash - start));
    if (dir != root) ::close(dir);
    if (next < 0) return -1;
    dir = next;
  }
  const int fd = ::openat(dir, relative.c_str() + start, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (dir != root) ::close(dir);
  return fd;
}

mspack_file* sys_open(mspack_system* self, const char* filename, int mode) {
  auto* files = reinterpret_cast<Files*>(self);
  if (mode == MSPACK_SYS_OPEN_READ) return wrap(::open(filename, O_RDONLY | O_CLOEXEC));
  if (mode == MSPACK_SYS_OPEN_WRITE) return wrap(open_below(files->root, filename));
  return nullptr;  // the cabinet reader neither updates nor appends
}

void sys_close(mspack_file* file) {
  auto* open = reinterpret_cast<OpenFile*>(file);
  ::close(open->fd);
  delete open;
}

int sys_read(mspack_file* file, void* buffer, int bytes) {
  for (;;) {
    const ssize_t got = ::read(fd_of(file), buffer, static_cast<std::size_t>(bytes));
    if (got < 0 && errno == EINTR) continue;
    return static_cast<int>(got);
  }
}

int sys_write(mspack_file* file, void* buffer, int bytes) {
  const char* at = static_cast<const char*>(buffer);
  std::size_t left = static_cast<std::size_t>(bytes);
  while (left > 0) {
    const ssize_t put = ::write(fd_of(file), at, left);
    if (put < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    at += put;
    left -= static_cast<std::size_t>(put);
  }
  return bytes;
}

int sys_seek(mspack_file* file, off_t offset, int mode) {
  const int whence = mode == MSPACK_SYS_SEEK_START ? SEEK_SET : mode == MSPACK_SYS_SEEK_CUR ? SEEK_CUR : SEEK_END;
  return ::lseek(fd_of(file), offset, whence) < 0 ? -1 : 0;
}

off_t sys_tell(mspack_file* file) { return ::lseek(fd_of(file), 0, SEEK_CUR); }

// The library's warnings (damaged headers it works around) are not ours to print.
void sys_message(mspack_file*, const char*, ...) {}

void* sys_alloc(mspack_system*, std::size_t bytes) { return std::malloc(bytes); }
void sys_free(void* pointer) { std::free(pointer); }
void sys_copy(void* from, void* to, std::size_t bytes) { std::memmove(to, from, bytes); }

struct DecompressorDeleter {
  void operator()(mscab_decompressor* d) const { mspack_destroy_cab_decompressor(d); }
};

}  // namespace

std::optional<std::vector<std::string>> entry_parts(std::string_view name) {
  if (name.empty() || name.front() == '\\' || name.front() == '/') return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    // A colon names a drive (or a stream) where the cabinet comes from.
    if (part == ".." || part.find(':') != std::string_view::npos) return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  if (parts.empty()) return std::nullopt;
  return parts;
}

std::expected<int, std::string> expand_cab(const std::filesystem::path& cab, const std::filesystem::path& runtime_dir) {
  Files files{{sys_open, sys_close, sys_read, sys_write, sys_seek, sys_tell, sys_message, sys_alloc, sys_free, sys_copy,
               nullptr}};
  files.root = ::open(runtime_dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (files.root < 0) return std::unexpected(system_text(errno));
  struct CloseRoot {
    int fd;
    ~CloseRoot() { ::close(fd); }
  } close_root{files.root};

  std::unique_ptr<mscab_decompressor, DecompressorDeleter> cabd(mspack_create_cab_decompressor(&files.sys));
  if (!cabd) return std::unexpected(system_text(ENOMEM));
  // Larger input pieces than the library's 4 KiB: fewer reads of the cabinet.
  cabd->set_param(cabd.get(), MSCABD_PARAM_DECOMPBUF, 64 * 1024);

  mscabd_cabinet* opened = cabd->open(cabd.get(), cab.c_str());
  if (!opened) {
    const int error = cabd->last_error(cabd.get());
    return error != MSPACK_ERR_OK ? error : MSPACK_ERR_OPEN;
  }
  auto close_cab = [&](int code) {
    cabd->close(cabd.get(), opened);
    return code;
  };

  // Every name is checked before the first byte is written.
  std::vector<std::pair<mscabd_file*, std::string>> entries;
  for (mscabd_file* file = opened->files; file; file = file->next) {
    auto parts = entry_parts(file->filename);
    if (!parts) return close_cab(kNameRefused);
    std::string joined;
    for (const auto& part : *parts) joined += (joined.empty() ? "" : "/") + part;
    entries.emplace_back(file, std::move(joined));
  }
  for (const auto& [file, relative] : entries) {
    if (const int error = cabd->extract(cabd.get(), file, relative.c_str()); error != MSPACK_ERR_OK)
      return close_cab(error);
  }
  return close_cab(0);
}

}  // namespace korvex::edge_baustein
