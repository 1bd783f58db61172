// Regular expressions for the groups of URL patterns: the ECMAScript syntax that url_pattern.h lists
// (literals and escapes, ".", classes with ranges and \\d \\w \\s and their negations, non-capturing
// groups, alternation, greedy and lazy quantifiers, ^ $ \\b \\B), over bytes. An expression is a syntax
// tree, which the pattern code also builds itself around the groups, compiled to a program for a Pike
// VM (https://swtch.com/~rsc/regexp/regexp2.html): matching gives the same leftmost-first groups as a
// backtracking engine, in time linear in the input, with no recursion.
#pragma once

#include "host/result.h"

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host::regexp {

using ByteSet = std::bitset<256>;

struct Node {
    enum class Kind { literal, bytes, concat, alternate, repeat, capture, start, end, word_boundary, not_word_boundary };
    Kind kind = Kind::concat;
    std::string text;   // literal
    ByteSet set;        // bytes
    std::vector<Node> children;
    std::size_t min = 0;
    std::optional<std::size_t> max; // nullopt: unbounded
    bool greedy = true;
    std::size_t capture = 0;
};

Node literal_node(std::string text);
Node bytes_node(ByteSet set);
Node concat_node(std::vector<Node> children);
Node repeat_node(Node child, std::size_t min, std::optional<std::size_t> max, bool greedy = true);
Node capture_node(Node child, std::size_t index);
// start, end, word_boundary or not_word_boundary.
Node simple_node(Node::Kind kind);

ByteSet all_bytes();
// What "." matches: every byte but LF and CR.
ByteSet dot_bytes();

// Parses the text of a regexp group. Fails with ErrorCode::parse for a syntax error, or
// ErrorCode::unsupported for ECMAScript syntax outside the supported set; the message names the text.
Result<Node> parse(std::string_view text);

struct Instruction {
    enum class Op : std::uint8_t { byte, bytes, split, jump, save, start, end, word_boundary, not_word_boundary, match };
    Op op = Op::match;
    std::uint32_t x = 0; // byte value, set index, first branch, jump target or slot
    std::uint32_t y = 0; // second branch of a split
};

struct Program {
    std::vector<Instruction> code;
    std::vector<ByteSet> sets;
    std::size_t slots = 0;
};

// Compiles an expression with groups capture groups (numbered from 0). Fails with
// ErrorCode::unsupported when the program would be too large (repetition counts multiply its size).
Result<Program> compile(const Node& expression, std::size_t groups);

// Whether the program matches input from its first byte (to its last when the expression ends with an
// end node, as a pattern's do); with slots, the start and end of each group in the winning match (-1
// for a group that took no part).
bool match(const Program& program, std::string_view input, std::vector<int>* slots);

} // namespace host::regexp
