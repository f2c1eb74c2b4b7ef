// The CPU limits of Linux's control groups (cpu_limits.h): the quota and
// cpuset files parsed as texts, the process's group found from its cgroup
// and mountinfo files, and that group and every group above it read under
// the given root.
#include "platform/cpu_limits.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <memory>

namespace eigspan {

namespace {

constexpr std::string_view kBlanks = " \t\n\r";

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  // Text of blanks only ends here, so the search for the last character below always finds one.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The whole of `text` as a number.
template <typename Number>
bool whole_number(std::string_view text, Number& value) {
  const char* const end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  // from_chars skips no blanks and stops at the first character that does not fit, so "12x" fails
  // on `at`, while "max", or a number too large for the type, fails on `error`.
  return error == std::errc() && at == end && !text.empty();
}

// Calls `each` with every part of `text` between `separator`s.
template <typename Each>
void split(std::string_view text, char separator, Each each) {
  // Empty parts are passed on too: an empty text gives one empty part, and a text that ends in the
  // separator gives an empty last one. Callers have to cope with both.
  for (;;) {
    const std::size_t at = text.find(separator);
    each(text.substr(0, at));
    if (at == std::string_view::npos) return;
    text.remove_prefix(at + 1);
  }
}

bool holds_word(std::string_view list, std::string_view word) {
  bool found = false;
  // Whole parts are compared, so looking for "cpu" does not match "cpuset" or "cpuacct".
  split(list, ',', [&](std::string_view part) { found = found || part == word; });
  return found;
}

// A path of /proc/self/mountinfo with its escapes (\040 for a blank, and so
// on: three octal digits) decoded.
std::string unescaped(std::string_view text) {
  std::string path;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto octal = [&](std::size_t k) { return text[k] >= '0' && text[k] <= '7'; };
    if (text[i] == '\\' && i + 3 < text.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      // For \040 this is 0 * 64 + 4 * 8 + 0 = 32, a blank.
      path += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
      i += 3;
    } else {
      path += text[i];
    }
  }
  return path;
}

// The path of the group that holds the process for `controller` in a v1
// hierarchy, or in the unified one when `controller` is empty; false when
// /proc/self/cgroup names none.
bool group_path(std::string_view self_cgroup, std::string_view controller, std::string_view& path) {
  bool found = false;
  split(self_cgroup, '\n', [&](std::string_view line) {
    const std::size_t first = line.find(':');
    // Only the first two colons of ID:CONTROLLERS:PATH separate fields, so a path may hold colons
    // itself.
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (found || second == std::string_view::npos) return;
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    // The unified hierarchy is the line with ID 0 and no controllers, such as "0::/a/b".
    if (controller.empty() ? line.substr(0, first) == "0" && controllers.empty()
                           : holds_word(controllers, controller)) {
      // A view into `self_cgroup`, valid only as long as that text is.
      path = line.substr(second + 1);
      found = true;
    }
  });
  return found;
}

// The mount of the hierarchy (v1 with `controller`, or the unified one when
// it is empty) under which `path` lies: its point and the path within it.
bool mounted_at(std::string_view mountinfo, std::string_view controller, std::string_view path,
                std::string& point, std::string& within) {
  bool found = false;
  split(mountinfo, '\n', [&](std::string_view line) {
    // ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS
    const std::size_t dash = line.find(" - ");
    if (found || dash == std::string_view::npos) return;
    std::vector<std::string_view> fields;
    // The number of optional fields varies, so the fields after " - " are split on their own and
    // counted from there.
    split(line.substr(0, dash), ' ', [&](std::string_view field) { fields.push_back(field); });
    std::vector<std::string_view> tail;
    split(line.substr(dash + 3), ' ', [&](std::string_view field) { tail.push_back(field); });
    if (fields.size() < 5 || tail.size() < 3) return;
    const bool wanted =
        controller.empty() ? tail[0] == "cgroup2" : tail[0] == "cgroup" && holds_word(tail[2], controller);
    if (!wanted) return;
    const std::string root = unescaped(fields[3]);
    std::string_view rest = path;
    if (root != "/") {
      // The root must match whole path components: with root "/a", the path "/a/b" leaves "/b",
      // while "/ab" is not under this mount.
      if (!rest.starts_with(root) || (rest.size() > root.size() && rest[root.size()] != '/')) return;
      rest.remove_prefix(root.size());
    }
    point = unescaped(fields[4]);
    // The group at the mount's root is given as an empty path, which is what ends the walk in
    // cgroup_directories.
    within = rest == "/" ? "" : std::string(rest);
    found = true;
  });
  return found;
}

// 0 means no limit on either side: least(0, 4) and least(4, 0) are both 4, and least(4, 2) is 2.
unsigned least(unsigned limit, unsigned cpus) {
  return cpus != 0 && (limit == 0 || cpus < limit) ? cpus : limit;
}

}  // namespace

unsigned quota_cpus(std::uint64_t quota, std::uint64_t period) {
  if (quota == 0 || period == 0) return 0;
  // 150000 over 100000 gives 1 + 1 = 2 CPUs. Adding the remainder's share separately avoids the
  // overflow that quota + period - 1 could have.
  const std::uint64_t cpus = quota / period + (quota % period != 0 ? 1 : 0);
  return cpus > std::numeric_limits<unsigned>::max() ? std::numeric_limits<unsigned>::max()
                                                     : static_cast<unsigned>(cpus);
}

unsigned cpu_max_cpus(std::string_view text) {
  text = trimmed(text);
  const std::size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return 0;
  std::uint64_t quota = 0;
  std::uint64_t period = 0;
  // "max" is not a number, so "max 100000" ends here as no limit.
  if (!whole_number(text.substr(0, blank), quota) || !whole_number(text.substr(blank + 1), period)) return 0;
  return quota_cpus(quota, period);
}

unsigned cfs_quota_cpus(std::string_view quota, std::string_view period) {
  // Signed, so that the -1 for no quota parses and is then turned away by q <= 0.
  std::int64_t q = 0;
  std::uint64_t p = 0;
  if (!whole_number(trimmed(quota), q) || q <= 0 || !whole_number(trimmed(period), p)) return 0;
  return quota_cpus(static_cast<std::uint64_t>(q), p);
}

unsigned cpu_list_count(std::string_view text) {
  std::uint64_t count = 0;
  bool valid = true;
  // "0-3,8,10-11" adds 4 + 1 + 2 = 7. An empty text still gives one empty part, which is no number
  // and makes the whole list invalid.
  split(trimmed(text), ',', [&](std::string_view part) {
    const std::size_t dash = part.find('-');
    unsigned first = 0;
    unsigned last = 0;
    if (dash == std::string_view::npos) {
      valid = valid && whole_number(part, first);
      last = first;
    } else {
      valid = valid && whole_number(part.substr(0, dash), first) &&
              whole_number(part.substr(dash + 1), last) && first <= last;
    }
    // Widened before the subtraction, so that the + 1 cannot wrap for a range over all of
    // unsigned; the total is capped below.
    if (valid) count += std::uint64_t{last} - first + 1;
  });
  if (!valid) return 0;
  return count > std::numeric_limits<unsigned>::max() ? std::numeric_limits<unsigned>::max()
                                                      : static_cast<unsigned>(count);
}

CgroupDirectories cgroup_directories(std::string_view self_cgroup, std::string_view mountinfo,
                                     std::string_view controller) {
  CgroupDirectories result;
  std::string_view path;
  std::string point;
  std::string within;
  // Both steps must succeed: a v1 group whose mount is not visible falls through to the unified
  // hierarchy. `point` and `within` are set only on success, so a failed try leaves nothing in
  // them.
  if (group_path(self_cgroup, controller, path) && mounted_at(mountinfo, controller, path, point, within)) {
    result.unified = false;
  } else if (group_path(self_cgroup, "", path) && mounted_at(mountinfo, "", path, point, within)) {
    result.unified = true;
  } else {
    return result;
  }
  // `within` brings its own leading slash; a mount at "/" becomes empty here.
  if (point.ends_with('/')) point.pop_back();
  for (;;) {
    // For the point /sys/fs/cgroup and the path /a/b, this gives /sys/fs/cgroup/a/b, then
    // /sys/fs/cgroup/a, then /sys/fs/cgroup.
    result.directories.push_back(point + within);
    if (within.empty()) break;
    within.erase(within.rfind('/'));
  }
  return result;
}

unsigned cgroup_cpu_limit(std::string_view self_cgroup, std::string_view mountinfo, const std::string& root) {
  unsigned limit = 0;
  std::string text;
  std::string period;
  const CgroupDirectories cpu = cgroup_directories(self_cgroup, mountinfo, "cpu");
  // A group is also bound by the limits of the groups above it, so the smallest value on the way
  // up counts. A directory whose files cannot be read is passed over and leaves `limit` as it was.
  for (const std::string& directory : cpu.directories) {
    const std::string at = root + directory;
    if (cpu.unified) {
      if (read_small_file(at + "/cpu.max", text)) limit = least(limit, cpu_max_cpus(text));
    } else if (read_small_file(at + "/cpu.cfs_quota_us", text) &&
               read_small_file(at + "/cpu.cfs_period_us", period)) {
      limit = least(limit, cfs_quota_cpus(text, period));
    }
  }
  // Looked up separately from "cpu", because v1 can mount the two controllers as different
  // hierarchies with different groups, or one of them may be v1 and the other unified.
  const CgroupDirectories cpuset = cgroup_directories(self_cgroup, mountinfo, "cpuset");
  for (const std::string& directory : cpuset.directories) {
    const std::string at = root + directory;
    if (read_small_file(at + (cpuset.unified ? "/cpuset.cpus.effective" : "/cpuset.effective_cpus"), text))
      limit = least(limit, cpu_list_count(text));
  }
  return limit;
}

bool read_small_file(const std::string& path, std::string& text) {
  text.clear();
  // The file is closed on every return; unique_ptr does not call fclose for a null pointer.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return false;
  char block[4096];
  for (;;) {
    const std::size_t n = std::fread(block, 1, sizeof block, file.get());
    text.append(block, n);
    // A short read means the end or an error, and ferror tells which. A file of exactly 4096 bytes
    // takes a second read, which returns 0. After an error, `text` keeps what was read before it.
    if (n < sizeof block) return std::ferror(file.get()) == 0;
  }
}

}  // namespace eigspan
