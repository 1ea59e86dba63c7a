// Texts with placeholders and the node helpers of the condition language.
#include "ziruzud/Expressions.h"

#include <algorithm>

#include "ziruzud/ExpressionErrors.h"
#include "ziruzud/ExpressionScanner.h"

namespace voxa {

void TTextTemplate::AddText(std::string_view Text) {
  if (Text.empty()) return;
  // Neighbouring texts merge into one piece, so adding "ab" and then "c" leaves a single piece
  // "abc"; text after a placeholder starts a new piece, which keeps the written order for Build.
  if (!pieces_.empty() && !pieces_.back().Placeholder)
    pieces_.back().Text.append(Text);
  else
    pieces_.push_back({std::string(Text), false, 0, 0});
}

void TTextTemplate::AddPlaceholder(std::string Name, int Line, int Column) {
  pieces_.push_back({std::move(Name), true, Line, Column});
}

bool TTextTemplate::HasPlaceholders() const noexcept {
  return std::any_of(pieces_.begin(), pieces_.end(), [](const TPiece& p) { return p.Placeholder; });
}

std::string TTextTemplate::Build(const TPlaceholderReader& Read) const {
  std::string out;
  for (const TPiece& piece : pieces_) {
    if (!piece.Placeholder) {
      out += piece.Text;
      continue;
    }
    const std::string value = Read(piece.Text);
    // Checked at each Build, since the same template can meet a different value every time; with
    // the flag off, any value is taken as it is.
    if (tokenValues_ && !TExpressionScanner::IsOneNameToken(value)) {
      const std::string written = "{$" + piece.Text + "}";
      // The value itself stays out of the message: it may be a client's text or a secret.
      throw EParser("Placeholder " + written + " must give one identifier or number", written, piece.Line,
                    piece.Column);
    }
    out += value;
  }
  return out;
}

void TExpression::SetDepth(std::initializer_list<const TExpression*> Children) {
  int deepest = 0;
  // Children must already have their own depth: two leaves (1 each) give a comparison 2, and a NOT
  // above it 3.
  for (const TExpression* child : Children) deepest = std::max(deepest, child->Depth());
  depth_ = deepest + 1;
}

TNotExpression::TNotExpression(std::unique_ptr<TExpression> Operand)
    : Operand(detail::OperandAs<TBoolExpression>(std::move(Operand))) {
  // The parameter hides the member and has been moved from, so this-> is needed to reach the node.
  SetDepth({this->Operand.get()});
}

}  // namespace voxa
