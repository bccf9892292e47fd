// What a checkpoint's seal proves. The plain digest shows any change made
// without re-sealing, including keys the format does not have and a
// "reproduce" that names another run; anyone can re-seal an edit, which only
// the signature under a checkpoint key (HM_CHECKPOINT_KEY_FILE) shows. The
// key's bytes never appear in a message.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>

#include "observe/checkpoint_key.hpp"
#include "observe/state_json.hpp"
#include "toolkit/output_sink.hpp"
#include "toolkit/run_streams.hpp"
#include "toolkit/sha256.hpp"

namespace hm {
namespace {

namespace fs = std::filesystem;

// A distinctive text, so that searching a message or a saved state for it shows whether the key
// leaked.
constexpr const char* kKey = "k3y-bytes-that-must-never-be-shown";

// Whether the returned text carries a signature depends on HM_CHECKPOINT_KEY_FILE at the time of
// the call, so a test sets up a KeyFile first. The fixed entropy seed 9 is what the edit of
// "--entropy-seed 9" looks for.
std::string written_state() {
  Parameters p;
  p.init_households = 12;
  p.init_firms = 4;
  p.num_typeA = 2;
  auto streams = std::make_shared<RunStreams>();
  streams->seed_entropy(9);
  MacroModel model(p, streams);
  NullSink quiet;
  ScopedLines capture(model.streams(), quiet);
  model.step();
  model.step();
  return state_json(model);
}

// The text the seal covers: everything before `,\n"sha256"`.
std::string content_of(const std::string& text) { return text.substr(0, text.find(",\n\"sha256\"")); }

// `text` with its first match of `pattern` replaced, then sealed again as
// anyone can: the plain digest of the edited text (and no signature).
std::string edited(const std::string& text, const std::string& pattern, const std::string& replacement) {
  // The replacement may refer to groups of the pattern by one or two digits: "$01594.5" puts back
  // group 01 and then writes 594.5.
  const std::string out =
      std::regex_replace(text, std::regex(pattern), replacement, std::regex_constants::format_first_only);
  // A pattern that matches nothing would hand back the valid text, and the case would then test no
  // edit at all.
  EXPECT_NE(out, text) << pattern;
  return out;
}
std::string resealed(const std::string& text) {
  const std::string content = content_of(text);
  // Everything from the old digest on is dropped, a signature included. The two closing braces end
  // the "checkpoint" object and the state around it.
  return content + ",\n\"sha256\":\"" + sha256_hex(content) + "\"}}\n";
}

// Each load gets streams of its own, so no load can affect the next one.
std::unique_ptr<MacroModel> load(const std::string& text, bool accept = false) {
  return load_state_json(text, std::make_shared<RunStreams>(), StateLoadOptions{accept, "a.json"});
}

// Gives the refusal's message, or "(loaded)" if the state was taken. Only StateError counts as a
// refusal; any other exception escapes and fails the test.
std::string refusal(const std::string& text, bool accept = false) {
  try {
    load(text, accept);
  } catch (const StateError& error) {
    return error.what();
  }
  return "(loaded)";
}

// Sets HM_CHECKPOINT_KEY_FILE for a test and restores it afterwards.
class KeyFile {
 public:
  explicit KeyFile(const std::optional<std::string>& path) {
    // Copied into a string, because the pointer from getenv may not survive the setenv or unsetenv
    // that follows.
    if (const char* before = std::getenv(kCheckpointKeyVariable)) before_ = before;
    if (path) {
      ::setenv(kCheckpointKeyVariable, path->c_str(), 1);
    } else {
      ::unsetenv(kCheckpointKeyVariable);
    }
  }
  ~KeyFile() {
    if (before_) {
      ::setenv(kCheckpointKeyVariable, before_->c_str(), 1);
    } else {
      ::unsetenv(kCheckpointKeyVariable);
    }
  }
  // A copy would restore the variable a second time, perhaps in the middle of another test.
  KeyFile(const KeyFile&) = delete;
  KeyFile& operator=(const KeyFile&) = delete;

 private:
  // Empty if the variable was not set, which differs from set to an empty text: the destructor
  // then unsets it.
  std::optional<std::string> before_;
};

class CheckpointSeal : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // folders.
    dir_ = fs::temp_directory_path() / ("hm-seal-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A killed run may have left a folder under the same process id and name.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string key_file(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before its path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  fs::path dir_;
};

TEST_F(CheckpointSeal, ChangesMadeWithoutResealingAreRefusedEvenWhereTheLoaderDoesNotReadThem) {
  const KeyFile none(std::nullopt);
  const std::string good = written_state();
  // The unedited text must load, so that the refusals below come from the edits.
  ASSERT_FALSE(load(good)->unverified_origin());
  const struct {
    const char* name;
    std::string text;
    const char* says;
  } cases[] = {
      {"a key at the top", edited(good, "^\\{", "{\"note\":1,"), "the state has the key \"note\""},
      {"a key in the run", edited(good, "\"entropy_drawn\"", "\"remark\":\"x\",\"entropy_drawn\""),
       "\"run\" has the key \"remark\""},
      {"a key in the checkpoint", edited(good, "\"layout\"", "\"signed_by\":\"me\",\"layout\""),
       "\"checkpoint\" has the key \"signed_by\""},
      {"a key in a generator", edited(good, "\"random_calls\"", "\"extra\":0,\"random_calls\""),
       "\"model_generator\" has the key \"extra\""},
      {"a key in an agent", edited(good, "\\{\"id\":0,", "{\"id\":0,\"nickname\":\"x\","),
       "household 0 has the key \"nickname\""},
      {"another run's command", edited(good, "--entropy-seed 9", "--entropy-seed 8"),
       "\"run\" \"reproduce\" is 'household-run"},
      {"no command", edited(good, "\"reproduce\":\"[^\"]*\"", "\"reproduce\":null"),
       "\"run\" \"reproduce\" is null, not the command"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string message = refusal(c.text);
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
    // Re-sealed, it is refused all the same: the loader seals what it read, not what the text holds.
    EXPECT_NE(refusal(resealed(c.text)), "(loaded)");
  }
  // An unknown key is no edit that --accept-edited-state can take.
  EXPECT_NE(refusal(cases[0].text, true).find("has the key"), std::string::npos);
}

TEST_F(CheckpointSeal, WithoutAKeyAReSealedValueLoadsWithAKeyItIsRefused) {
  const std::string key = key_file("key", kKey);
  std::string good;
  {
    const KeyFile with(key);
    good = written_state();
  }
  const nlohmann::json parsed = nlohmann::json::parse(good);
  // The signature is worked out here apart from the writer: a SHA-256 keyed with the file's bytes,
  // over the same text that the plain digest covers.
  Sha256 mac{std::string_view(kKey)};
  mac.update(content_of(good));
  EXPECT_EQ(parsed["checkpoint"]["hmac_sha256"], mac.hex_digest());
  EXPECT_EQ(good.find(kKey), std::string::npos);

  // Household 0's money, edited and re-sealed the way anyone can.
  const std::string forged = resealed(edited(good, "(\\{\"id\":0,\"w\":[^,]*,\"m\":)([^,]*)", "$01594.5"));
  {
    // The plain digest cannot tell: that is what it does not promise.
    const KeyFile none(std::nullopt);
    EXPECT_FALSE(load(forged)->unverified_origin());
    // A signed state loads without a key too: its signature is then not held against it.
    EXPECT_FALSE(load(good)->unverified_origin());
  }
  const KeyFile with(key);
  EXPECT_FALSE(load(good)->unverified_origin());
  // In turn: no signature, a true signature of other content, a well-formed but wrong one of 64
  // hex digits, and the unedited content with its signature taken off.
  const struct {
    const char* name;
    std::string text;
    const char* says;
  } cases[] = {
      {"re-sealed", forged, "carries no signature"},
      {"re-sealed with the old signature",
       edited(forged, "\\}\\}\n$",
              ",\n\"hmac_sha256\":\"" + parsed["checkpoint"]["hmac_sha256"].get<std::string>() + "\"}}\n"),
       "signature does not verify with the key that HM_CHECKPOINT_KEY_FILE names"},
      {"signed with another key",
       edited(good, "\"hmac_sha256\":\"[0-9a-f]*\"", "\"hmac_sha256\":\"" + std::string(64, 'a') + "\""),
       "signature does not verify"},
      {"a digest only", resealed(good), "carries no signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string message = refusal(c.text);
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
    EXPECT_EQ(message.find(kKey), std::string::npos);
    // Accepting lets the state load but marks its origin as unverified, and such a run offers no
    // command to reproduce it.
    auto accepted = load(c.text, true);
    ASSERT_TRUE(accepted->unverified_origin());
    EXPECT_EQ(reproduce_command(run_identity(*accepted)), "");
  }
}

TEST_F(CheckpointSeal, AKeyFileThatCannotServeIsRefusedNamingTheFileNeverTheKey) {
  // One byte over the limit: 4097 where 4096 are allowed.
  const std::string big = key_file("big", std::string(kMaxCheckpointKeyBytes + 1, 'k'));
  const std::string empty = key_file("empty", "");
  const std::string fifo = (dir_ / "fifo").string();
  // Nothing ever writes to this pipe, so a plain blocking open for reading would hang the test
  // instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    const char* says;
  } cases[] = {
      {(dir_ / "missing").string(), "No such file"}, {empty, "it is empty"},       {big, "more than 4096 bytes"},
      {dir_.string(), "not a regular file"},         {fifo, "not a regular file"},
  };
  std::string good;
  {
    // Written without a key, so its digest is good and the refusal at the end of the loop can only
    // come from the key file.
    const KeyFile none(std::nullopt);
    good = written_state();
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const KeyFile with(c.path);
    try {
      written_state();
      ADD_FAILURE() << "written";
    } catch (const Error& error) {
      const std::string message = error.what();
      // Saving reports a bad key file as a usage error, whereas loading reports it as a
      // StateError, which refusal catches.
      EXPECT_EQ(error.kind(), ErrorKind::usage);
      EXPECT_NE(message.find("HM_CHECKPOINT_KEY_FILE names " + c.path), std::string::npos) << message;
      EXPECT_NE(message.find(c.says), std::string::npos) << message;
    }
    // The key file is read on loading even though this state has no signature to check.
    EXPECT_NE(refusal(good).find(c.says), std::string::npos);
  }
}

}  // namespace
}  // namespace hm
