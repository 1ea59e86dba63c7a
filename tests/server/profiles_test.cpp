// User profiles: the user's own file (cached, read again when it changes), the default profile
// of the master profiles files for a user without one, and a profile path that no client value
// can move.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "request/XMLRequest.h"
#include "server/XMLApplication.h"
#include "tests/server/DescribedModules.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace voxa {
namespace {

using testing::CurrentApplication;
using testing::TempDir;

namespace fs = std::filesystem;

// Each test gets its own copy of the profiles data and an application set up for it, so files may
// be rewritten or touched freely. Load builds a new request on every call; what one load leaves
// for the next is held by the application and the folder. Value reads the outcome from the
// request's context, while the tests look at the loaded document directly.
class ProfilesTest : public ::testing::Test {
 protected:
  ProfilesTest() {
    fs::copy(fs::path(VOXA_SOURCE_DIR) / "tests/server/data/profiles", dir.Path(), fs::copy_options::recursive);
    application->RootDir = dir.Path().string();
    application->InitParams->SetValue("ProfileRoot", dir.Path().string());
    // Written with a placeholder on purpose: Load also sets a client value named ProfileRoot, so
    // the server's value has a rival.
    application->InitParams->SetValue("VOXA_ProfileDir", "{$ProfileRoot}/users");
    application->InitParams->SetValue("VOXA_ProfilesFile", "Profiles.xml");
    application->InitParams->SetValue("VOXA_ProfilesDefaultsFile", "ProfilesDefaults.xml");
    // Comes last, after the settings it takes up have been given their values.
    application->ReadMessagesAndProfilesSettings();
  }

  // A request of the user UserID (a server value unless FromClient), its profile loaded.
  Ref<TXMLRequest> Load(const std::string& UserID, bool FromClient = false) {
    const Ref<TXMLRequest> request = MakeRef<TXMLRequest>(nullptr, nullptr);
    request->SetParams(application->InitParams);
    const Ref<IXMLContext2> context = Supports<IXMLContext2>(request->GetContext());
    if (FromClient)
      context->SetClientValue("VOXA_UserID", UserID);
    else
      context->SetValue("VOXA_UserID", UserID);
    // If this value won, the folder would become /tmp/users, u42.xml would not be found there and
    // the tests that expect Green would fail.
    context->SetClientValue("ProfileRoot", "/tmp");  // a client's value of the folder's placeholder
    application->LoadProfile(request);
    return request;
  }
  static std::string Value(const Ref<TXMLRequest>& Request, const std::string& Name) {
    return Request->GetContext()->GetValue(Name);
  }

  // Declared before the application so that it is destroyed after it: the folder outlives the
  // object that works in it.
  TempDir dir{"profiles"};
  CurrentApplication application;
};

TEST_F(ProfilesTest, TheUsersFileIsCachedAndReadAgainWhenItChanges) {
  const Ref<TXMLRequest> first = Load("u42");
  EXPECT_EQ(Value(first, "Skin"), "Green");
  // The path is a folder named after the key, with a closing slash; the profile itself is the file
  // users/u42.xml beside it.
  EXPECT_EQ(Value(first, "VOXA_USER_PROFILE_PATH"), (dir / "users/u42/").string());
  ASSERT_TRUE(first->GetDocument());
  EXPECT_EQ(first->GetDocument()->GetValue("Skin"), "Green");

  const Ref<TXMLRequest> second = Load("u42");
  // Compares addresses, not contents: both requests share one document object.
  EXPECT_EQ(second->GetDocument().get(), first->GetDocument().get()) << "an unchanged file comes from the cache";

  const fs::path file = dir / "users/u42.xml";
  const auto written = fs::last_write_time(file);
  testing::WriteFile(file, "<VOXA_Profile><Skin>Blue</Skin></VOXA_Profile>");
  // A quick rewrite could leave the same time stamp on a coarse clock, so the time is set ten
  // seconds past the old one to make the change visible.
  fs::last_write_time(file, written + std::chrono::seconds(10));
  const Ref<TXMLRequest> third = Load("u42");
  EXPECT_EQ(Value(third, "Skin"), "Blue");
  // The new file holds only Skin. The language stays empty because a user's own file is not filled
  // up from the default profile, which would give ENGLISH.
  EXPECT_EQ(Value(third, "VOXA_Language"), "");
  EXPECT_EQ(Value(first, "Skin"), "Green") << "a request keeps the profile it was given";
}

// The user u7 has no file under users, so each value must come from the master profile chosen by
// VOXA_ProfileName; an empty name picks the first one.
TEST_F(ProfilesTest, AUserWithoutAFileGetsTheDefaultProfile) {
  const struct {
    const char* profileName;
    const char* language;
    const char* skin;
    const char* rows;
  } cases[] = {
      {"", "ENGLISH", "Bright", ""},  // the first master; the profiles file overrides the defaults file
      {"Dealer", "FRENCH", "Dark", "50"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profileName);
    application->GlobalParams->SetValue("VOXA_ProfileName", c.profileName);
    // The master profiles are read again when the profiles file changes.
    const fs::path masters = dir / "Profiles.xml";
    // Ten seconds are added to the file's present time, so the first case sees the copy's time
    // plus 10 and the second plus 20: each differs from the one before.
    fs::last_write_time(masters, fs::last_write_time(masters) + std::chrono::seconds(10));
    const Ref<TXMLRequest> request = Load("u7");
    EXPECT_EQ(Value(request, "VOXA_Language"), c.language);
    EXPECT_EQ(Value(request, "Skin"), c.skin);
    EXPECT_EQ(Value(request, "Rows"), c.rows);
    ASSERT_TRUE(request->GetDocument());
    EXPECT_EQ(request->GetDocument()->GetValue("Skin"), c.skin);
    EXPECT_EQ(request->GetDocument()->GetValue("Rows"), c.rows);
  }
}

// Bright is the default profile's skin, so it shows that the key led to no user file. Stolen would
// show an escape: "../outside" with ".xml" added, taken from users, is exactly the file written
// below.
TEST_F(ProfilesTest, OnlyTheServersUserKeyNamesAFileInTheProfilesFolder) {
  // A file outside the folder that a key could reach.
  testing::WriteFile(dir / "outside.xml", "<VOXA_Profile><Skin>Stolen</Skin></VOXA_Profile>");
  const struct {
    const char* userID;
    bool fromClient;
    const char* skin;
  } cases[] = {
      {"u42", false, "Green"},  {"u42", true, "Bright"},        {"../outside", false, "Bright"},
      {"..", false, "Bright"},  {"/etc/passwd", false, "Bright"}, {"sub\\u42", false, "Bright"},
  };
  // One application serves all cases, so u42's profile has already been loaded for the server's
  // key when the client sends the same key, and it must still not be handed out.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.userID) + (c.fromClient ? " (client)" : ""));
    const Ref<TXMLRequest> request = Load(c.userID, c.fromClient);
    EXPECT_EQ(Value(request, "Skin"), c.skin);
  }
}

// Needs a file system that tells letter case apart; otherwise the second write would replace the
// first file.
TEST_F(ProfilesTest, UsersWhoseKeysDifferInLetterCaseKeepTheirOwnProfiles) {
  testing::WriteFile(dir / "users/Ann.xml", "<VOXA_Profile><Skin>Upper</Skin></VOXA_Profile>");
  testing::WriteFile(dir / "users/ann.xml", "<VOXA_Profile><Skin>Lower</Skin></VOXA_Profile>");
  // The second round repeats the loads once both profiles have been read, so answers from the
  // cache are checked too.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(Value(Load("Ann"), "Skin"), "Upper");
    EXPECT_EQ(Value(Load("ann"), "Skin"), "Lower");
  }
}

}  // namespace
}  // namespace voxa
