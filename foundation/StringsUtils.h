// Routines on string lists: placeholder names of a text, and freeing the items' objects.
#pragma once

#include <string_view>

namespace voxa {

class TWideStrings;

/// Replaces List by the names of the "{$name}" placeholders of Text, each once, in order.
void ExtractPlaceholders(std::string_view Text, TWideStrings& List);
/// Frees the object of every item, in order, then clears List; nothing when List is null.
void FreeStringsObjects(TWideStrings* List);

}  // namespace voxa
