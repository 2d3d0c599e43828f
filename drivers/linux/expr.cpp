/*
 * Parses a small arithmetic language by recursive descent into a tree, then evaluates that tree
 * for a given chip value. Each precedence level has its own method: sum() calls product(),
 * product() calls unary(), unary() calls primary(), and primary() returns to sum() inside
 * parentheses. A null node means failure and travels up to all(), which hands out the message.
 * Nodes are const once linked into the tree, so copies of an Expr can share one.
 */
#include "expr.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace hwhost {

// 'n' uses only `value`, '@' uses neither value nor children, the unary operators use `left`, and
// the four binary ones use both children.
struct Expr::Node {
    char op;  // 'n' number, '@', '+', '-', '*', '/', '~' negate, '^' exp, '`' ln
    double value = 0;
    std::shared_ptr<const Node> left, right;
};

namespace {

using NodePtr = std::shared_ptr<const Expr::Node>;

class Parser {
public:
    explicit Parser(const std::string& t) : t_(t) {}

    // Success needs a tree and no text left over: "2 3" parses the 2, stops at the 3 and is
    // refused. A message recorded deeper down goes before the generic one.
    NodePtr all(std::string& error) {
        NodePtr n = sum();
        skip();
        if (!n || i_ != t_.size()) {
            error = error_.empty() ? "unexpected '" + t_.substr(i_, 1) + "' in '" + t_ + "'" : error_;
            return nullptr;
        }
        return n;
    }

private:
    void skip() {
        while (i_ < t_.size() && std::isspace(static_cast<unsigned char>(t_[i_]))) ++i_;
    }
    bool eat(char c) {
        skip();
        if (i_ < t_.size() && t_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    static NodePtr make(char op, NodePtr l, NodePtr r = nullptr, double v = 0) {
        auto n = std::make_shared<Expr::Node>();
        n->op = op;
        n->value = v;
        n->left = std::move(l);
        n->right = std::move(r);
        return n;
    }
    NodePtr sum() {
        NodePtr l = product();
        // Folding to the left keeps subtraction in reading order: "8-3-2" becomes (8-3)-2 = 3. A
        // null operand ends the loop.
        while (l) {
            if (eat('+')) l = binary('+', l, product());
            else if (eat('-')) l = binary('-', l, product());
            else break;
        }
        return l;
    }
    NodePtr product() {
        NodePtr l = unary();
        while (l) {
            if (eat('*')) l = binary('*', l, unary());
            else if (eat('/')) l = binary('/', l, unary());
            else break;
        }
        return l;
    }
    NodePtr binary(char op, NodePtr l, NodePtr r) { return r ? make(op, std::move(l), std::move(r)) : nullptr; }
    // Prefix operators bind tighter than the binary ones, so "^@*2" is e to the power @, times 2.
    // Nested prefixes and parentheses both come back through here, so this one counter bounds the
    // parser's recursion.
    NodePtr unary() {
        if (++depth_ > 64) {
            error_ = "expression nested too deeply";
            return nullptr;
        }
        NodePtr n;
        if (eat('-')) n = wrap('~', unary());
        else if (eat('^')) n = wrap('^', unary());
        else if (eat('`')) n = wrap('`', unary());
        else n = primary();
        --depth_;
        return n;
    }
    NodePtr wrap(char op, NodePtr inner) { return inner ? make(op, std::move(inner)) : nullptr; }
    NodePtr primary() {
        if (eat('@')) return make('@', nullptr);
        if (eat('(')) {
            NodePtr n = sum();
            if (!n || !eat(')')) {
                if (error_.empty()) error_ = "missing ')' in '" + t_ + "'";
                return nullptr;
            }
            return n;
        }
        skip();
        const char* start = t_.c_str() + i_;
        char* end = nullptr;
        if (i_ < t_.size() && (std::isdigit(static_cast<unsigned char>(t_[i_])) || t_[i_] == '.')) {
            // strtod reports where the number ended: for "1.5*@" the position moves on by 3 and
            // stops at the '*'.
            double v = std::strtod(start, &end);
            i_ += static_cast<std::size_t>(end - start);
            return make('n', nullptr, nullptr, v);
        }
        // An earlier message is kept, so "nested too deeply" is not replaced on the way out.
        if (error_.empty())
            error_ = i_ < t_.size() ? "unexpected '" + t_.substr(i_, 1) + "' in '" + t_ + "'" : "'" + t_ + "' ends too early";
        return nullptr;
    }

    const std::string& t_;
    std::size_t i_ = 0;
    int depth_ = 0;
    std::string error_;
};

// For "@*(1+30/10)" at 1.2 the right side gives 30/10 = 3, then 1+3 = 4, and the product is 4.8.
double evalNode(const Expr::Node& n, double at) {
    switch (n.op) {
    case 'n': return n.value;
    case '@': return at;
    case '+': return evalNode(*n.left, at) + evalNode(*n.right, at);
    case '-': return evalNode(*n.left, at) - evalNode(*n.right, at);
    case '*': return evalNode(*n.left, at) * evalNode(*n.right, at);
    case '/': return evalNode(*n.left, at) / evalNode(*n.right, at);
    case '~': return -evalNode(*n.left, at);
    case '^': return std::exp(evalNode(*n.left, at));
    case '`': return std::log(evalNode(*n.left, at));
    }
    return NAN;
}

std::string trim(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

} // namespace

std::optional<Expr> Expr::parse(const std::string& text, std::string& error) {
    Parser p(text);
    NodePtr root = p.all(error);
    if (!root) return std::nullopt;
    Expr e;
    e.root_ = std::move(root);
    e.text_ = trim(text);
    return e;
}

// An Expr that did not come from parse() has no tree and returns its argument unchanged.
double Expr::eval(double at) const { return root_ ? evalNode(*root_, at) : at; }

std::optional<Compute> parseCompute(const std::string& text, std::string& error) {
    // The grammar has no comma, so the first one must be the separator; a second one ends up in
    // the inverse and makes that parse fail.
    auto comma = text.find(',');
    if (comma == std::string::npos) {
        error = "a compute needs two expressions, the reading and its inverse, separated by ','";
        return std::nullopt;
    }
    auto forward = Expr::parse(text.substr(0, comma), error);
    if (!forward) return std::nullopt;
    auto inverse = Expr::parse(text.substr(comma + 1), error);
    if (!inverse) return std::nullopt;
    return Compute{*forward, *inverse};
}

} // namespace hwhost
