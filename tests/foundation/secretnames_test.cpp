// Secret names: the default patterns in several languages, letter case, the part after a dot,
// and the setting that replaces the patterns.
#include <gtest/gtest.h>

#include "foundation/SecretNames.h"

namespace voxa {
namespace {

TEST(SecretNames, DefaultPatternsCatchCredentialsInSeveralLanguages) {
  for (const char* name :
       {"PASSWORD", "DbPassword", "user_pwd", "ClientSecret", "KMQU_FlxkjqehkuNpnqrfkb", "Authorization",
        "Cookie", "Request.Authorization", "Request.Cookie", "HTTP.Set-Cookie", "VOXA_SessionID", "SessionToken",
        "api_key", "X-Auth-Token", "x-api-key", "MotDePasse", "MDP", "Request.mdp", "Kennwort", "contraseña",
        "Senha", "hasło", "ПАРОЛЬ", "пароль", "VOXA_SupervisorToken"})
    EXPECT_TRUE(IsSecretName(name)) << name;
  for (const char* name : {"User", "VOXA_CookiesPath", "Request.AcceptEncoding", "Action", "MDPX", "Address", ""})
    EXPECT_FALSE(IsSecretName(name)) << name;
  EXPECT_EQ(MaskSecret("Request.Cookie", "sid=1"), kSecretMask);
  EXPECT_EQ(MaskSecret("User", "bob"), "bob");
}

TEST(SecretNames, PatternsAreASetting) {
  SetSecretNamePatterns("Geheim*,PIN");
  EXPECT_EQ(SecretNamePatterns(), "Geheim*,PIN");
  EXPECT_TRUE(IsSecretName("geheimzahl"));
  EXPECT_TRUE(IsSecretName("Card.Pin"));
  EXPECT_FALSE(IsSecretName("Password"));  // replaced, not added to
  EXPECT_FALSE(IsSecretName("Spin"));
  SetSecretNamePatterns("");
  EXPECT_EQ(SecretNamePatterns(), kDefaultSecretNamePatterns);
  EXPECT_TRUE(IsSecretName("Password"));
}

}  // namespace
}  // namespace voxa
