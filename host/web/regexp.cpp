// Parsing, compiling and matching of regular expressions (see regexp.h).
#include "host/web/regexp.h"

#include "host/web/ascii.h"

#include <algorithm>

namespace host::regexp {

using namespace url_internal;

// --- syntax tree -----------------------------------------------------------------------------------

Node literal_node(std::string text)
{
    Node node;
    node.kind = Node::Kind::literal;
    node.text = std::move(text);
    return node;
}

Node bytes_node(ByteSet set)
{
    Node node;
    node.kind = Node::Kind::bytes;
    node.set = set;
    return node;
}

Node concat_node(std::vector<Node> children)
{
    Node node;
    node.kind = Node::Kind::concat;
    node.children = std::move(children);
    return node;
}

Node repeat_node(Node child, std::size_t min, std::optional<std::size_t> max, bool greedy)
{
    Node node;
    node.kind = Node::Kind::repeat;
    node.min = min;
    node.max = max;
    node.greedy = greedy;
    node.children.push_back(std::move(child));
    return node;
}

Node capture_node(Node child, std::size_t index)
{
    Node node;
    node.kind = Node::Kind::capture;
    node.capture = index;
    node.children.push_back(std::move(child));
    return node;
}

Node simple_node(Node::Kind kind)
{
    Node node;
    node.kind = kind;
    return node;
}

// set() with no arguments turns on all 256 bits.
ByteSet all_bytes() { return ByteSet().set(); }

ByteSet dot_bytes()
{
    ByteSet set = all_bytes();
    // Only "\n" and "\r" are left out of ".", so every other byte, including those above 0x7F,
    // matches it.
    set.reset('\n');
    set.reset('\r');
    return set;
}

namespace {

ByteSet digit_bytes()
{
    ByteSet set;
    for (int c = '0'; c <= '9'; ++c)
        set.set(static_cast<std::size_t>(c));
    return set;
}

bool is_word_byte(unsigned char c) { return is_ascii_alphanumeric(static_cast<char>(c)) || c == '_'; }

ByteSet word_bytes()
{
    ByteSet set;
    // Only the first 128 bytes can be word bytes, so "\W" takes in every byte above 0x7F.
    for (int c = 0; c < 128; ++c) {
        if (is_word_byte(static_cast<unsigned char>(c)))
            set.set(static_cast<std::size_t>(c));
    }
    return set;
}

ByteSet space_bytes()
{
    ByteSet set;
    for (char c : std::string_view(" \t\n\v\f\r"))
        set.set(static_cast<unsigned char>(c));
    return set;
}

// --- the regexp groups' own syntax ----------------------------------------------------------------

struct RegexpParser {
    std::string_view text;
    // Index of the next unread character of text.
    std::size_t at = 0;
    // Holds the first failure only; parse returns it when a parse method gives false.
    std::optional<Error> error;

    bool fail(ErrorCode code, std::string_view what)
    {
        // Later failures keep the first message, and the false return lets callers write return
        // fail(...).
        if (!error)
            error = make_error(code, "regexp group \"" + std::string(text) + "\": " + std::string(what));
        return false;
    }
    bool done() const { return at >= text.size(); }
    // Callers check done() first, since text[at] past the end is out of range.
    char peek() const { return text[at]; }

    // Splits on '|' and stops at ')' or the end, leaving the ')' for the caller; a single
    // alternative is returned unwrapped, not as a one-child alternate.
    bool parse_disjunction(Node& out)
    {
        Node alternate;
        alternate.kind = Node::Kind::alternate;
        while (true) {
            Node alternative;
            if (!parse_alternative(alternative))
                return false;
            alternate.children.push_back(std::move(alternative));
            if (done() || peek() != '|')
                break;
            ++at;
        }
        out = alternate.children.size() == 1 ? std::move(alternate.children.front()) : std::move(alternate);
        return true;
    }

    bool parse_alternative(Node& out)
    {
        out = concat_node({});
        // Stops without consuming '|' or ')', so the disjunction or group above sees them.
        while (!done() && peek() != '|' && peek() != ')') {
            Node term;
            bool quantifiable = true;
            if (!parse_term(term, quantifiable))
                return false;
            // Only one quantifier is taken per term (plus a lazy '?'); in "a**" the second star is
            // parsed as a term and fails with "nothing to repeat".
            if (!done() && std::string_view("*+?{").find(peek()) != std::string_view::npos) {
                // Anchors and word boundaries set quantifiable to false, so "^*" is an error.
                if (!quantifiable)
                    return fail(ErrorCode::parse, "nothing to repeat");
                if (!parse_quantifier(term))
                    return false;
            }
            out.children.push_back(std::move(term));
        }
        return true;
    }

    bool parse_number(std::size_t& out)
    {
        const std::size_t start = at;
        out = 0;
        while (!done() && is_ascii_digit(peek())) {
            out = out * 10 + static_cast<std::size_t>(peek() - '0');
            // The cap is checked after each digit, so out never grows past 10009 and cannot
            // overflow.
            if (out > 1000)
                return fail(ErrorCode::unsupported, "a repetition count above 1000");
            ++at;
        }
        // Zero digits, as in "{,3}", fail; on success the digits read are true, otherwise fail
        // records the error and gives false.
        return at > start || fail(ErrorCode::parse, "a malformed repetition");
    }

    bool parse_quantifier(Node& term)
    {
        std::size_t min = 0;
        std::optional<std::size_t> max;
        const char c = text[at++];
        // "*" keeps min 0 and no max, "+" sets min 1, "?" sets max 1; "{n}" gives min = max = n,
        // "{n,}" no max and "{n,m}" both bounds.
        if (c == '*') {
        } else if (c == '+') {
            min = 1;
        } else if (c == '?') {
            max = 1;
        } else {
            if (!parse_number(min))
                return false;
            max = min;
            if (!done() && peek() == ',') {
                ++at;
                max.reset();
                if (!done() && peek() != '}') {
                    std::size_t bound = 0;
                    if (!parse_number(bound))
                        return false;
                    max = bound;
                }
            }
            if (done() || peek() != '}')
                return fail(ErrorCode::parse, "a malformed repetition");
            ++at;
            // E.g. "{3,2}" is rejected here.
            if (max && *max < min)
                return fail(ErrorCode::parse, "numbers out of order in a repetition");
        }
        bool greedy = true;
        // A '?' after any quantifier makes it lazy, so "a+?" prefers fewer repetitions.
        if (!done() && peek() == '?') {
            greedy = false;
            ++at;
        }
        term = repeat_node(std::move(term), min, max, greedy);
        return true;
    }

    // An escape after "\", as an atom (in_class false) or a class member; sets either a set or a byte.
    bool parse_escape(bool in_class, ByteSet& set, bool& is_set, char& byte)
    {
        if (done())
            return fail(ErrorCode::parse, "\\ at end of pattern");
        const char c = text[at++];
        is_set = true;
        switch (c) {
        case 'd': set = digit_bytes(); return true;
        case 'D': set = ~digit_bytes(); return true;
        case 'w': set = word_bytes(); return true;
        case 'W': set = ~word_bytes(); return true;
        case 's': set = space_bytes(); return true;
        case 'S': set = ~space_bytes(); return true;
        default: break;
        }
        is_set = false;
        switch (c) {
        case 'n': byte = '\n'; return true;
        case 'r': byte = '\r'; return true;
        case 't': byte = '\t'; return true;
        case 'f': byte = '\f'; return true;
        case 'v': byte = '\v'; return true;
        // Inside a class "\b" is the backspace byte; outside one it falls through to "invalid
        // escape", but parse_term already takes "\b" and "\B" as assertions before calling this.
        case 'b':
            if (in_class) {
                byte = '\b';
                return true;
            }
            break;
        case '0':
            // "\0" is the NUL byte only when no digit follows, so "\01" fails.
            if (done() || !is_ascii_digit(peek())) {
                byte = '\0';
                return true;
            }
            return fail(ErrorCode::parse, "invalid decimal escape");
        case 'c':
            if (!done() && is_ascii_alpha(peek())) {
                // The letter's value modulo 32 gives the control byte: "\cJ" is 74 % 32 = 10, the
                // newline.
                byte = static_cast<char>(text[at++] % 32);
                return true;
            }
            return fail(ErrorCode::parse, "invalid control escape");
        case 'x':
        case 'u': {
            const std::size_t digits = c == 'x' ? 2 : 4;
            if (c == 'u' && !done() && peek() == '{')
                return fail(ErrorCode::unsupported, "code point escapes");
            // Exactly 2 (for x) or 4 (for u) hex digits must follow.
            if (at + digits > text.size())
                return fail(ErrorCode::parse, "invalid escape");
            unsigned value = 0;
            for (std::size_t i = 0; i < digits; ++i) {
                const char h = text[at++];
                if (!is_ascii_hex_digit(h))
                    return fail(ErrorCode::parse, "invalid escape");
                value = value * 16 + static_cast<unsigned>(hex_value(h));
            }
            // Values above 0x7F are rejected, so each escape stands for one ASCII byte.
            if (value > 0x7F)
                return fail(ErrorCode::unsupported, "escapes of characters beyond ASCII");
            byte = static_cast<char>(value);
            return true;
        }
        case 'k':
            return fail(ErrorCode::unsupported, "named back references");
        case 'p':
        case 'P':
            return fail(ErrorCode::unsupported, "Unicode property escapes");
        default:
            break;
        }
        // "\0" was handled above, so any digit reaching here starts a back reference.
        if (is_ascii_digit(c))
            return fail(ErrorCode::unsupported, "back references");
        // Syntax characters escape to themselves; '-' does so only inside a class.
        if (std::string_view("^$\\.*+?()[]{}|/").find(c) != std::string_view::npos || (in_class && c == '-')) {
            byte = c;
            return true;
        }
        return fail(ErrorCode::parse, "invalid escape");
    }

    bool parse_class(Node& out)
    {
        bool negated = false;
        if (!done() && peek() == '^') {
            negated = true;
            ++at;
        }
        ByteSet set;
        while (true) {
            if (done())
                return fail(ErrorCode::parse, "unterminated character class");
            if (peek() == ']') {
                ++at;
                break;
            }
            // A '[' inside a class is rejected, so "[[]" fails instead of taking '[' as a member.
            if (peek() == '[')
                return fail(ErrorCode::unsupported, "nested classes");
            // "&&" or "--" anywhere in a class is rejected before atoms are read.
            if (text.substr(at, 2) == "&&" || text.substr(at, 2) == "--")
                return fail(ErrorCode::unsupported, "class set operations");
            ByteSet member;
            bool member_is_set = false;
            char low = 0;
            if (!parse_class_atom(member, member_is_set, low))
                return false;
            // A range needs a single byte as its low end and something other than ']' after '-';
            // in "[\d-z]" the '-' is read as a plain member on the next pass, and in "[a-]" both
            // 'a' and '-' are members.
            if (!member_is_set && !done() && peek() == '-' && at + 1 < text.size() && text[at + 1] != ']') {
                ++at;
                ByteSet ignored;
                bool high_is_set = false;
                char high = 0;
                if (!parse_class_atom(ignored, high_is_set, high))
                    return false;
                // E.g. "[a-\d]" fails, since a set cannot end a range.
                if (high_is_set)
                    return fail(ErrorCode::parse, "invalid character class");
                if (static_cast<unsigned char>(high) < static_cast<unsigned char>(low))
                    return fail(ErrorCode::parse, "range out of order in character class");
                // c is an int, so a range ending at byte 255 still ends the loop.
                for (int c = static_cast<unsigned char>(low); c <= static_cast<unsigned char>(high); ++c)
                    set.set(static_cast<std::size_t>(c));
                continue;
            }
            if (member_is_set)
                set |= member;
            else
                set.set(static_cast<unsigned char>(low));
        }
        // Negation complements over all 256 bytes, so "[^a]" also matches bytes above 0x7F.
        out = bytes_node(negated ? ~set : set);
        return true;
    }

    bool parse_class_atom(ByteSet& set, bool& is_set, char& byte)
    {
        const char c = text[at++];
        if (c == '\\')
            return parse_escape(true, set, is_set, byte);
        is_set = false;
        byte = c;
        return true;
    }

    bool parse_term(Node& out, bool& quantifiable)
    {
        const char c = text[at];
        quantifiable = true;
        if (c == '^' || c == '$') {
            ++at;
            out = simple_node(c == '^' ? Node::Kind::start : Node::Kind::end);
            quantifiable = false;
            return true;
        }
        if (c == '\\' && at + 1 < text.size() && (text[at + 1] == 'b' || text[at + 1] == 'B')) {
            out = simple_node(text[at + 1] == 'b' ? Node::Kind::word_boundary : Node::Kind::not_word_boundary);
            at += 2;
            quantifiable = false;
            return true;
        }
        if (c == '(') {
            // Only non-capturing "(?:" groups are accepted; every other '(' fails.
            if (text.substr(at, 3) != "(?:")
                return fail(ErrorCode::unsupported, "lookaround, named and capturing groups");
            at += 3;
            if (!parse_disjunction(out))
                return false;
            if (done() || peek() != ')')
                return fail(ErrorCode::parse, "unterminated group");
            ++at;
            return true;
        }
        if (c == ')')
            return fail(ErrorCode::parse, "unmatched )");
        if (c == '*' || c == '+' || c == '?' || c == '{')
            return fail(ErrorCode::parse, "nothing to repeat");
        if (c == '}' || c == ']')
            return fail(ErrorCode::parse, "lone quantifier brackets");
        // at moves past c here, so parse_class and parse_escape start at the character after it.
        ++at;
        if (c == '.') {
            out = bytes_node(dot_bytes());
            return true;
        }
        if (c == '[')
            return parse_class(out);
        if (c == '\\') {
            ByteSet set;
            bool is_set = false;
            char byte = 0;
            if (!parse_escape(false, set, is_set, byte))
                return false;
            out = is_set ? bytes_node(set) : literal_node(std::string(1, byte));
            return true;
        }
        out = literal_node(std::string(1, c));
        return true;
    }
};

// Caps the instruction count; repetitions compile their child once per copy, so
// "(?:a{1000}){1000}" would need a million instructions.
constexpr std::size_t max_program_size = 50000;

struct Compiler {
    Program& program;
    bool too_large = false;

    std::uint32_t here() const { return static_cast<std::uint32_t>(program.code.size()); }
    std::uint32_t emit(Instruction::Op op, std::uint32_t x = 0, std::uint32_t y = 0)
    {
        // Past the cap nothing is emitted and the index returned is past the end; patch_split and
        // the jump patching check bounds, so they skip it.
        if (program.code.size() >= max_program_size) {
            too_large = true;
            return here();
        }
        program.code.push_back(Instruction{op, x, y});
        return here() - 1;
    }
    // Threads follow x before y, so greedy puts the taken branch first and lazy puts the skipping
    // branch first.
    void patch_split(std::uint32_t at, std::uint32_t taken, std::uint32_t skipped, bool greedy)
    {
        if (at >= program.code.size())
            return;
        program.code[at].x = greedy ? taken : skipped;
        program.code[at].y = greedy ? skipped : taken;
    }

    void compile(const Node& node)
    {
        if (too_large)
            return;
        switch (node.kind) {
        case Node::Kind::literal:
            for (char c : node.text)
                emit(Instruction::Op::byte, static_cast<unsigned char>(c));
            return;
        case Node::Kind::bytes:
            program.sets.push_back(node.set);
            emit(Instruction::Op::bytes, static_cast<std::uint32_t>(program.sets.size() - 1));
            return;
        case Node::Kind::concat:
            for (const Node& child : node.children)
                compile(child);
            return;
        // For "a|b|c": split, a, jump, split, b, jump, c. Each split prefers the alternative right
        // after it, or else goes to the next split; all jumps go past c.
        case Node::Kind::alternate: {
            std::vector<std::uint32_t> jumps;
            for (std::size_t i = 0; i < node.children.size(); ++i) {
                if (i + 1 < node.children.size()) {
                    const std::uint32_t split = emit(Instruction::Op::split);
                    compile(node.children[i]);
                    jumps.push_back(emit(Instruction::Op::jump));
                    // Patched after the alternative is compiled, so here() is where the next
                    // alternative's code starts.
                    patch_split(split, split + 1, here(), true);
                } else {
                    compile(node.children[i]);
                }
            }
            for (std::uint32_t jump : jumps) {
                if (jump < program.code.size())
                    program.code[jump].x = here();
            }
            return;
        }
        case Node::Kind::repeat: {
            const Node& child = node.children.front();
            // The required copies are compiled in full, so "a{2,3}" starts with "aa".
            for (std::size_t i = 0; i < node.min; ++i)
                compile(child);
            if (!node.max) {
                // Unbounded part: split, child, jump back to the split; for "a*" the split either
                // enters the body or leaves the loop.
                const std::uint32_t split = emit(Instruction::Op::split);
                compile(child);
                emit(Instruction::Op::jump, split);
                patch_split(split, split + 1, here(), node.greedy);
                return;
            }
            std::vector<std::uint32_t> splits;
            for (std::size_t i = node.min; i < *node.max; ++i) {
                // Each optional copy is guarded by its own split; all of them are patched to the
                // end of the last copy, so skipping one copy skips the rest.
                splits.push_back(emit(Instruction::Op::split));
                compile(child);
            }
            for (std::uint32_t split : splits)
                patch_split(split, split + 1, here(), node.greedy);
            return;
        }
        case Node::Kind::capture:
            // Capture i writes its start into slot 2i and its end into slot 2i + 1.
            emit(Instruction::Op::save, static_cast<std::uint32_t>(2 * node.capture));
            compile(node.children.front());
            emit(Instruction::Op::save, static_cast<std::uint32_t>(2 * node.capture + 1));
            return;
        case Node::Kind::start:
            emit(Instruction::Op::start);
            return;
        case Node::Kind::end:
            emit(Instruction::Op::end);
            return;
        case Node::Kind::word_boundary:
            emit(Instruction::Op::word_boundary);
            return;
        case Node::Kind::not_word_boundary:
            emit(Instruction::Op::not_word_boundary);
            return;
        }
    }
};

// One list of threads for one input position: the program counters in priority order (a sparse set,
// so each counter is kept once) and each thread's capture slots.
struct ThreadList {
    // sparse maps a pc to its index in dense; contains also checks dense, so stale sparse entries
    // never need clearing and setting size to 0 empties the list.
    std::vector<std::uint32_t> sparse;
    std::vector<std::uint32_t> dense;
    std::vector<int> captures;
    std::size_t size = 0;

    void reset(std::size_t program_size, std::size_t slots)
    {
        sparse.assign(program_size, 0);
        dense.assign(program_size, 0);
        // One row of slots per dense index, all starting at -1 (unset).
        captures.assign(program_size * slots, -1);
        size = 0;
    }
    bool contains(std::uint32_t pc) const { return sparse[pc] < size && dense[sparse[pc]] == pc; }
    std::size_t insert(std::uint32_t pc)
    {
        sparse[pc] = static_cast<std::uint32_t>(size);
        dense[size] = pc;
        return size++;
    }
};

class Vm {
public:
    Vm(const Program& program, std::string_view input, bool captures)
        : m_program(program), m_input(input), m_slots(captures ? program.slots : 0)
    {
        // With captures off m_slots is 0, so the slot rows and copies are empty.
        m_current.reset(program.code.size(), m_slots);
        m_next.reset(program.code.size(), m_slots);
        m_work.assign(m_slots, -1);
    }

    // Runs the anchored program over the whole input; on a match, out (when captures were asked
    // for) holds the winning thread's slots.
    bool run(std::vector<int>* out)
    {
        // Seeds the first thread at pc 0 and input position 0; add_thread follows its jumps,
        // splits and assertions.
        add_thread(m_current, 0, 0);
        bool matched = false;
        for (std::size_t position = 0;; ++position) {
            if (m_current.size == 0)
                break;
            m_next.size = 0;
            for (std::size_t i = 0; i < m_current.size; ++i) {
                const std::uint32_t pc = m_current.dense[i];
                const Instruction& instruction = m_program.code[pc];
                const int* slots = m_current.captures.data() + i * m_slots;
                // Threads ahead of this one have already moved into m_next and may reach match
                // later, overwriting out; threads after it are dropped.
                if (instruction.op == Instruction::Op::match) {
                    matched = true;
                    if (out)
                        out->assign(slots, slots + m_slots);
                    break; // every later thread has a lower priority
                }
                // At the end of the input nothing is consumed, but the list is still scanned for a
                // match.
                if (position >= m_input.size())
                    continue;
                const auto c = static_cast<unsigned char>(m_input[position]);
                // byte compares x with the input byte; bytes tests the set at index x of
                // program.sets. Other ops in the list neither match nor consume.
                const bool consumes = instruction.op == Instruction::Op::byte
                                          ? instruction.x == c
                                          : instruction.op == Instruction::Op::bytes && m_program.sets[instruction.x].test(c);
                if (consumes) {
                    // add_thread reads the new thread's slots from m_work, so this thread's slots
                    // are copied there first.
                    std::copy(slots, slots + m_slots, m_work.begin());
                    add_thread(m_next, pc + 1, position + 1);
                }
            }
            if (position >= m_input.size())
                break;
            // m_next becomes current; the old list is reused, emptied by size = 0 at the top of
            // the loop.
            std::swap(m_current, m_next);
        }
        return matched;
    }

private:
    bool word_at(std::size_t position) const
    {
        return position < m_input.size() && is_word_byte(static_cast<unsigned char>(m_input[position]));
    }
    bool boundary_at(std::size_t position) const
    {
        // Positions outside the input count as non-word: for "ab", position 0 is a boundary
        // because there is nothing before 'a' and 'a' is a word byte.
        return (position > 0 && word_at(position - 1)) != word_at(position);
    }

    // Follows the non-consuming instructions from pc in priority order, with an explicit stack; m_work
    // holds the thread's slots and is restored on the way back.
    void add_thread(ThreadList& list, std::uint32_t start, std::size_t position)
    {
        m_stack.clear();
        m_stack.push_back(Frame{start, -1, 0});
        while (!m_stack.empty()) {
            // The stack is LIFO and split pushes y before x, so x's path is explored fully first,
            // which sets the priority order in the list.
            const Frame frame = m_stack.back();
            m_stack.pop_back();
            if (frame.restore_slot >= 0) {
                m_work[static_cast<std::size_t>(frame.restore_slot)] = frame.restore_value;
                continue;
            }
            const std::uint32_t pc = frame.pc;
            // A pc already in the list at this position was reached by a higher-priority path and
            // keeps its slots; this check also stops loops whose body matches nothing from
            // spinning.
            if (list.contains(pc))
                continue;
            // Every visited pc is inserted, jumps and splits included; run ignores those since
            // they neither match nor consume.
            const std::size_t index = list.insert(pc);
            const Instruction& instruction = m_program.code[pc];
            switch (instruction.op) {
            case Instruction::Op::jump:
                m_stack.push_back(Frame{instruction.x, -1, 0});
                break;
            case Instruction::Op::split:
                m_stack.push_back(Frame{instruction.y, -1, 0});
                m_stack.push_back(Frame{instruction.x, -1, 0});
                break;
            case Instruction::Op::save:
                // Slots at or beyond m_slots, as all of them are when captures are off, are not
                // recorded.
                if (instruction.x < m_slots) {
                    // The restore frame is pushed below pc + 1, so once that path is explored the
                    // old slot value comes back before sibling branches of an earlier split run.
                    m_stack.push_back(Frame{0, static_cast<int>(instruction.x), m_work[instruction.x]});
                    m_work[instruction.x] = static_cast<int>(position);
                }
                m_stack.push_back(Frame{pc + 1, -1, 0});
                break;
            case Instruction::Op::start:
                if (position == 0)
                    m_stack.push_back(Frame{pc + 1, -1, 0});
                break;
            case Instruction::Op::end:
                if (position == m_input.size())
                    m_stack.push_back(Frame{pc + 1, -1, 0});
                break;
            case Instruction::Op::word_boundary:
            case Instruction::Op::not_word_boundary:
                if (boundary_at(position) == (instruction.op == Instruction::Op::word_boundary))
                    m_stack.push_back(Frame{pc + 1, -1, 0});
                break;
            case Instruction::Op::byte:
            case Instruction::Op::bytes:
            case Instruction::Op::match:
                // Only the instructions run acts on keep a copy of the slots, taken from m_work as
                // it stands on this path.
                std::copy(m_work.begin(), m_work.end(), list.captures.begin() + static_cast<std::ptrdiff_t>(index * m_slots));
                break;
            }
        }
    }

    struct Frame {
        std::uint32_t pc;
        // A frame with restore_slot >= 0 carries no pc to explore; it only undoes one save.
        int restore_slot; // >= 0: put restore_value back into this slot instead
        int restore_value;
    };

    const Program& m_program;
    std::string_view m_input;
    std::size_t m_slots;
    ThreadList m_current;
    ThreadList m_next;
    std::vector<int> m_work;
    std::vector<Frame> m_stack;
};


} // namespace

Result<Node> parse(std::string_view text)
{
    RegexpParser parser;
    parser.text = text;
    Node node;
    if (!parser.parse_disjunction(node))
        return *parser.error;
    // The disjunction stops only at ')' or the end, so any leftover text begins with an unmatched
    // ')'.
    if (!parser.done())
        return make_error(ErrorCode::parse, "regexp group \"" + std::string(text) + "\": unmatched )");
    return node;
}

Result<Program> compile(const Node& expression, std::size_t groups)
{
    Program program;
    // Two slots per group, matching the slot numbers that capture nodes save to.
    program.slots = 2 * groups;
    Compiler compiler{program};
    compiler.compile(expression);
    // The match instruction goes last, and it is emitted before the size check, so hitting the cap
    // on match also fails.
    compiler.emit(Instruction::Op::match);
    if (compiler.too_large)
        return make_error(ErrorCode::unsupported, "the pattern compiles to too large a matcher");
    return program;
}

bool match(const Program& program, std::string_view input, std::vector<int>* slots)
{
    // Slots are tracked only when the caller passes a vector for them.
    return Vm(program, input, slots != nullptr).run(slots);
}

} // namespace host::regexp
