// Which names hold secrets (passwords, keys, tokens, session identifiers, credentials sent in
// headers), so that every dump, trace and error file masks their values: the debugger's and
// profiler's files (context and output documents), the global parameters in a request's XML
// form, the database layer's messages. The patterns are one process-wide setting with a
// multilingual default.
#pragma once

#include <string>
#include <string_view>

namespace voxa {

/// The text written in place of a secret value.
inline constexpr const char* kSecretMask = "********";

/// The default patterns (comma text): "*" stands for any text; letter case is ignored.
inline constexpr const char* kDefaultSecretNamePatterns =
    "*PASSWORD*,*PASSWD*,*PWD*,*SECRET*,*TOKEN*,*APIKEY*,*API_KEY*,*API-KEY*,*SESSIONID*,*SESSION_ID*,"
    "*PRIVATEKEY*,*PRIVATE_KEY*,*CREDENTIAL*,AUTHORIZATION,PROXY-AUTHORIZATION,COOKIE,SET-COOKIE,"
    "KMQU_FlxkjqehkuNpnqrfkb,"
    "*PASSWORT*,*KENNWORT*,*MOTDEPASSE*,*MOT_DE_PASSE*,*MOT-DE-PASSE*,MDP,*CONTRASENA*,*CONTRASEÑA*,"
    "*SENHA*,*PAROLA*,*WACHTWOORD*,*LOSENORD*,*ADGANGSKODE*,*SALASANA*,*HASLO*,*HASŁO*,*HESLO*,*JELSZO*,"
    "*JELSZÓ*,*ПАРОЛЬ*,*ΚΩΔΙΚΟΣ*,*密码*,*パスワード*,*비밀번호*";

/// Replaces the patterns by CommaText (empty: the default). A name is secret when a pattern
/// matches it whole, or matches what follows one of its dots ("Request.Authorization").
void SetSecretNamePatterns(std::string_view CommaText);
/// The patterns in force, as comma text.
std::string SecretNamePatterns();

/// True when Name is a secret's name under the patterns in force (letter case ignored).
bool IsSecretName(std::string_view Name);

/// Value, or kSecretMask when Name is a secret's name.
std::string MaskSecret(std::string_view Name, std::string_view Value);

}  // namespace voxa
