/*
 * Turns JSON lists of texts into intervention schedules and schedules back into JSON. Reading goes
 * through three layers: bytes from a file or pipe, then the parsed JSON value, then one
 * parse_intervention call per entry. A label for the source is passed down the layers, so that an
 * error found in the text or in an entry still names where it came from.
 */
#include "observe/intervention_list.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "observe/atomic_file.hpp"
#include "observe/json_within_limits.hpp"
#include "toolkit/json_text.hpp"

namespace hm {

std::vector<Intervention> interventions_from_json(const nlohmann::json& value, const std::string& where) {
  if (!value.is_array()) {
    throw InterventionError(where + " must be a list of texts such as \"120:theta=0.5\"");
  }
  std::vector<Intervention> schedule;
  for (const auto& entry : value) {
    if (!entry.is_string()) {
      throw InterventionError(where + " holds " + entry.dump().substr(0, 40) +
                              ", which is not text such as \"120:theta=0.5\"");
    }
    try {
      schedule.push_back(parse_intervention(entry.get_ref<const std::string&>()));
    } catch (const InterventionError& error) {
      // Thrown again only to put the source in front; the first bad entry ends the whole call, so
      // no partial schedule is returned.
      throw InterventionError(where + ": " + error.what());
    }
  }
  return schedule;
}

std::vector<Intervention> interventions_from_json_text(std::string_view text, const std::string& where) {
  nlohmann::json value;
  try {
    // The list itself is depth 1. Depth 2 lets [[1]] through to the list check, whose message
    // quotes the entry, while [[[1]]] stops here with the general message.
    value = parse_json_within(text, JsonLimits{.max_depth = 2, .refuse_repeated_keys = true});
  } catch (const JsonLimitError&) {
    throw InterventionError(where + " must be a list of texts such as \"120:theta=0.5\"");
  } catch (const nlohmann::json::exception& error) {
    throw InterventionError(where + " is not JSON (" + std::string(error.what()).substr(0, 120) + ")");
  }
  return interventions_from_json(value, where);
}

std::vector<Intervention> read_interventions_file(const std::string& path) {
  // Opened without blocking, so that a named pipe with no writer reads as
  // empty rather than waiting; then read in blocking mode, to the limit.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw FileError("cannot read '" + path + "': " + std::strerror(errno));
  // The reason is built before the call, so close() cannot change the errno it was made from.
  const auto fail = [&](const std::string& why) {
    ::close(fd);
    throw FileError("cannot read '" + path + "': " + why);
  };
  struct stat info {};
  if (::fstat(fd, &info) != 0) fail(std::strerror(errno));
  if (S_ISDIR(info.st_mode)) fail("it is a folder");
  if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode)) fail("it is neither a regular file nor a pipe");
  const std::string limit =
      "an interventions file may hold at most " + std::to_string(kMaxInterventionsFileBytes) + " bytes (16 MiB)";
  if (S_ISREG(info.st_mode) && info.st_size > kMaxInterventionsFileBytes) {
    fail("it is " + std::to_string(info.st_size) + " bytes; " + limit);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::string text;
  char buffer[1 << 16];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail(std::strerror(errno));
    if (got == 0) break;
    // Counted here as well because a pipe has no size to check beforehand and a regular file may
    // grow while read. Tested before the append, so text never passes 16777216 bytes, and exactly
    // that many are accepted.
    if (text.size() + static_cast<std::size_t>(got) > static_cast<std::size_t>(kMaxInterventionsFileBytes)) {
      fail("it holds more than " + std::to_string(kMaxInterventionsFileBytes) + " bytes; " + limit);
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  if (text.empty()) fail("it is empty (a named pipe with no writer reads as empty)");
  ::close(fd);
  // The descriptor is already closed, so an exception from parsing leaves nothing open.
  return interventions_from_json_text(text, "'" + path + "'");
}

std::string interventions_json(const std::vector<Intervention>& schedule) {
  std::string out = "[";
  for (std::size_t i = 0; i < schedule.size(); ++i) {
    if (i) out += ',';
    append_json_string(out, intervention_text(schedule[i]));
  }
  return out + "]";
}

std::string intervention_kinds_json() {
  nlohmann::json kinds = nlohmann::json::array();
  for (const InterventionKind& kind : intervention_kinds()) {
    // A braced list of pairs that each start with a string becomes a JSON object; its keys are
    // printed in alphabetical order, "form" first, not in the order written here.
    kinds.push_back({{"name", kind.name},
                     {"form", kind.form},
                     {"operators", kind.operators},
                     {"money_rank", kind.money_rank},
                     {"meaning", kind.meaning},
                     {"limits", kind.limits}});
  }
  return nlohmann::json{{"kinds", kinds}, {"money_rank", money_rank_meaning()}}.dump();
}

}  // namespace hm
