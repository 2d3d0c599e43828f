// The arithmetic of lm-sensors' `compute` statements: numbers, @ (the chip's value), + - * /,
// unary minus, parentheses, ^ (e to the power) and ` (natural logarithm).
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace hwhost {

class Expr {
public:
    // Nothing, with a message, for text that is not such an expression.
    static std::optional<Expr> parse(const std::string& text, std::string& error);
    double eval(double at) const;
    const std::string& text() const { return text_; }

    struct Node;

private:
    std::shared_ptr<const Node> root_;
    std::string text_;
};

// A `compute` pair: the value people read from the chip's value, and back.
struct Compute {
    Expr forward;
    Expr inverse;
};

// "@*(1+30/10), @/(1+30/10)"
std::optional<Compute> parseCompute(const std::string& text, std::string& error);

} // namespace hwhost
