// Visits every entry of a hook table (a plain record of function pointers,
// std::function objects and pointers) in declaration order, so a test can
// check a whole table without naming its entries one by one: an entry added
// to a table is checked from the day it is added.
#pragma once

#include <cstddef>
#include <utility>

namespace testing_support {

namespace detail {

// Stands in for a value of whatever type an entry has, so that the entries of a table can be
// counted without knowing their types. InitialisableWith puts copies of it into a braced
// initialiser of the table, and the compiler then says whether that many fit. No object of it is
// created when the tests run, as it appears only inside a requires-expression.
struct AnyEntry {
    // The target type is deduced from the member being initialised, so one template serves a
    // function pointer, a std::function and a plain pointer alike. It has to stay implicit: the
    // members of an aggregate are copy-initialised, and an explicit conversion would not be
    // considered there, which would make each count come out as 0. Having no body is enough,
    // because an unevaluated operand never calls it.
    template <class T>
    operator T() const; // only in unevaluated aggregate-initialisation checks
};

// Tells whether T can be brace-initialised with as many values as the sequence has indices. An
// aggregate accepts fewer initialisers than it has members but rejects one too many, so for a
// table of three entries the answer is true for 1, 2 and 3 and false for 4. Only the length of the
// sequence matters; the index values are thrown away.
template <class T, std::size_t... I>
constexpr bool InitialisableWith(std::index_sequence<I...>)
{
    // The comma expression turns each index into one AnyEntry, so the indices 0, 1, 2 become
    // T{AnyEntry{}, AnyEntry{}, AnyEntry{}}. The cast to void marks the index as deliberately
    // unused and keeps the comma the built-in one. Because T is a template parameter, an
    // initialiser that does not fit makes the requires-expression false instead of stopping the
    // compilation.
    return requires { T{(static_cast<void>(I), AnyEntry{})...}; };
}

// Counts the entries of T at compile time by trying one more initialiser at each step, with N as
// the number already known to fit. For a table of three entries it goes through N = 0, 1, 2 and 3;
// at N = 3 the try with four values fails and 3 is returned. An empty struct fails the first try
// and gives 0. Callers leave N at its default, since starting higher would skip the smaller tries.
template <class T, std::size_t N = 0>
constexpr std::size_t FieldCount()
{
    // The try is made with N + 1 values, so the first failure means that N is the count. It has to
    // be if constexpr: with an ordinary if the recursive call would be instantiated even after the
    // count was found, and the recursion would have no end. The count stops at the first size that
    // fails, so each entry must be of a type that AnyEntry can convert to.
    if constexpr (!InitialisableWith<T>(std::make_index_sequence<N + 1>{}))
        return N;
    else
        return FieldCount<T, N + 1>();
}

} // namespace detail

// The size of the largest table that ForEachHookEntry has a branch for. It must rise together with
// the ladder of branches below: if it were raised to 65 alone, a table of 65 entries would pass
// the static_assert, match no branch and be left unvisited without any message.
constexpr std::size_t MaxHookEntries = 64;

// Calls visit(index, entry) for every entry of `table`.
template <class T, class Visit>
void ForEachHookEntry(T& table, Visit&& visit)
{
    // A constant expression, as the static_assert and the if constexpr conditions need one. T is
    // deduced from the argument, so a const table gives a const T with the same count, and its
    // entries then reach visit as const. The parameter is an lvalue reference, so a temporary
    // table is not accepted.
    constexpr std::size_t n = detail::FieldCount<T>();
    // Both ends guard against a silent pass. With n of 0 or above the limit no branch below would
    // match, visit would not be called at all, and a test that checks entries inside visit would
    // succeed without having looked at one. The assertion turns that into a compile error.
    static_assert(n > 0 && n <= MaxHookEntries, "a hook table of 1 to MaxHookEntries entries");

    // A structured binding needs its names written out, exactly as many as the struct has members,
    // so there is one branch for each size. The condition depends on T, so the branches not taken
    // are discarded without being instantiated; with an ordinary if, each of the other branches
    // would be an error for having the wrong number of names.
    if constexpr (n == 1) {
        // The reference makes e0 another name for the member inside the caller's table. Without it
        // the binding would copy the whole table, and a visitor that sets or clears an entry would
        // change only the copy.
        auto& [e0] = table;
        // The index is an int literal and the entry is passed as an lvalue of its own type. Tables
        // mix entry types, so visit usually has to be generic, such as a lambda with an auto&
        // parameter; a visitor that cannot take the type of one entry does not compile. Whatever
        // visit returns is ignored.
        visit(0, e0);
    }
    else if constexpr (n == 2) {
        // Names are bound in the order in which the members are declared, the same order in which
        // FieldCount's initialisers fill them. That is why index 0 is the first declared entry and
        // the index can be used to say which entry failed a check.
        auto& [e0, e1] = table;
        // Separate statements fix the order: the call for entry 0 has finished before the one for
        // entry 1 starts. If visit throws, the exception leaves ForEachHookEntry and the entries
        // after that one are not visited.
        visit(0, e0); visit(1, e1);
    }
    else if constexpr (n == 3) {
        auto& [e0, e1, e2] = table;
        // The visitor is called by name and is not forwarded, although it arrives as a forwarding
        // reference, because it is needed again for the next entry. The same object receives each
        // call, so a visitor that counts or collects keeps its state from one entry to the next;
        // after this branch a counter would stand at 3.
        visit(0, e0); visit(1, e1); visit(2, e2);
    }
    else if constexpr (n == 4) {
        auto& [e0, e1, e2, e3] = table;
        // An entry that is not set is passed on like the others: nothing here looks at the value.
        // A visitor that wants to call an entry has to test it first for a null pointer or an
        // empty std::function, and a visitor that checks that a table is filled can rely on seeing
        // the gaps.
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3);
    }
    else if constexpr (n == 5) {
        // The entries have to be direct members of the table struct. Members spread over a base
        // class and the struct itself cannot be bound together, and the count would take the base
        // as a single initialiser. Such a table stops the compilation here instead of being
        // visited in part.
        auto& [e0, e1, e2, e3, e4] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4);
    }
    else if constexpr (n == 6) {
        // An array member would break the match between the two ways of counting. FieldCount fills
        // an array element by element, because AnyEntry cannot convert to an array, while the
        // binding takes the array as one name. A table of one pointer and an array of five would
        // be counted as 6 and arrive here with only two members to bind, which does not compile.
        auto& [e0, e1, e2, e3, e4, e5] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5);
    }
    else if constexpr (n == 7) {
        auto& [e0, e1, e2, e3, e4, e5, e6] = table;
        // A fatal GoogleTest assertion inside visit returns from visit only. The next statement
        // still runs, so a failure at entry 2 does not keep entries 3 to 6 from being checked, and
        // one run can report several bad entries.
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6);
    }
    else if constexpr (n == 8) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7);
    }
    else if constexpr (n == 9) {
        // The names are aliases of the live members, not a snapshot taken at the start. If the
        // call for an early entry changes a later one through the table, the later call sees the
        // new value.
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8);
    }
    else if constexpr (n == 10) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9] = table;
        // A visitor may keep the address of an entry after it returns. The address is that of the
        // member in the caller's table, so it stays valid as long as the table itself does and not
        // merely for the length of the call.
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9);
    }
    else if constexpr (n == 11) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10);
    }
    else if constexpr (n == 12) {
        // The name count is the part of a branch that the compiler checks for itself. With eleven
        // or thirteen names here, a table of 12 entries would not compile. The mistake would show
        // only once some table of that size is visited, since until then the branch is always
        // discarded.
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11);
    }
    else if constexpr (n == 13) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12] = table;
        // The calls are not checked the way the names are. A call left out still compiles, because
        // a bound name need not be used, and so does an index paired with the wrong name, because
        // the two are independent arguments. When editing a branch of n entries, see that the
        // indices run from 0 to n - 1, here 0 to 12, and that each number matches its name.
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12);
    }
    else if constexpr (n == 14) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13);
    }
    else if constexpr (n == 15) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14);
    }
    else if constexpr (n == 16) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15] = table;
        // Indices are positions in the struct and not fixed identifiers. If an entry is inserted
        // at position 5 of a table of 15, the table moves to this branch, the new entry gets index
        // 5, and the old entries 5 to 14 become 6 to 15. A test that compares an index with a
        // number has to be changed along with such an insertion.
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15);
    }
    else if constexpr (n == 17) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16);
    }
    else if constexpr (n == 18) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17);
    }
    else if constexpr (n == 19) {
        // Only the branch for the table's own size ends up in an instantiation, so the length of
        // the ladder adds nothing to the code that runs. A table of 19 entries costs 19 calls of
        // visit, with no loop and no test of n left at run time.
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18);
    }
    else if constexpr (n == 20) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19);
    }
    else if constexpr (n == 21) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20] = table;
        // A table that grows from 20 to 21 entries comes here with no change to the test that
        // visits it: FieldCount returns 21 at the next compilation and the extra call, with index
        // 20, is made for an entry added at the end.
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20);
    }
    else if constexpr (n == 22) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20); visit(21, e21);
    }
    else if constexpr (n == 23) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20); visit(21, e21); visit(22, e22);
    }
    else if constexpr (n == 24) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23] = table;
        // Each entry gets exactly one call, even when two of them hold the same function. Nothing
        // is compared or merged, so the number of calls equals the number of declared entries,
        // here 24, whatever the table holds.
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20); visit(21, e21); visit(22, e22); visit(23, e23);
    }
    else if constexpr (n == 25) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20); visit(21, e21); visit(22, e22); visit(23, e23); visit(24, e24);
    }
    else if constexpr (n == 26) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24, e25] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20); visit(21, e21); visit(22, e22); visit(23, e23); visit(24, e24); visit(25, e25);
    }
    else if constexpr (n == 27) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24, e25, e26] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20); visit(21, e21); visit(22, e22); visit(23, e23); visit(24, e24); visit(25, e25); visit(26, e26);
    }
    else if constexpr (n == 28) {
        // A missing branch in the middle of the ladder would not be noticed by the static_assert,
        // which tests only the two ends of the range. If the branch for 28 were lost, a table of
        // 28 entries would compile and be visited by nobody, so the conditions must run without a
        // gap from 1 to MaxHookEntries.
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24, e25, e26, e27] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20); visit(21, e21); visit(22, e22); visit(23, e23); visit(24, e24); visit(25, e25); visit(26, e26); visit(27, e27);
    }
    else if constexpr (n == 29) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24, e25, e26, e27, e28] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20); visit(21, e21); visit(22, e22); visit(23, e23); visit(24, e24); visit(25, e25); visit(26, e26); visit(27, e27); visit(28, e28);
    }
    else if constexpr (n == 30) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24, e25, e26, e27, e28, e29] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20); visit(21, e21); visit(22, e22); visit(23, e23); visit(24, e24); visit(25, e25); visit(26, e26); visit(27, e27); visit(28, e28); visit(29, e29);
    }
    else if constexpr (n == 31) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24, e25, e26, e27, e28, e29, e30] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20); visit(21, e21); visit(22, e22); visit(23, e23); visit(24, e24); visit(25, e25); visit(26, e26); visit(27, e27); visit(28, e28); visit(29, e29); visit(30, e30);
    }
    else if constexpr (n == 32) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24, e25, e26, e27, e28, e29, e30, e31] = table;
        // The index type is int in each call, while the count n is a std::size_t. A visitor that
        // takes std::size_t receives the converted value, and one that takes auto gets an int,
        // which matters when it compares the index with the size of a container.
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20); visit(21, e21); visit(22, e22); visit(23, e23); visit(24, e24); visit(25, e25); visit(26, e26); visit(27, e27); visit(28, e28); visit(29, e29); visit(30, e30); visit(31, e31);
    }
    else if constexpr (n == 33) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24, e25, e26, e27, e28, e29, e30, e31, e32] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20); visit(21, e21); visit(22, e22); visit(23, e23); visit(24, e24); visit(25, e25); visit(26, e26); visit(27, e27); visit(28, e28); visit(29, e29); visit(30, e30); visit(31, e31); visit(32, e32);
    }
    else if constexpr (n == 34) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24, e25, e26, e27, e28, e29, e30, e31, e32, e33] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20); visit(21, e21); visit(22, e22); visit(23, e23); visit(24, e24); visit(25, e25); visit(26, e26); visit(27, e27); visit(28, e28); visit(29, e29); visit(30, e30); visit(31, e31); visit(32, e32); visit(33, e33);
    }
    else if constexpr (n == 35) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24, e25, e26, e27, e28, e29, e30, e31, e32, e33, e34] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20); visit(21, e21); visit(22, e22); visit(23, e23); visit(24, e24); visit(25, e25); visit(26, e26); visit(27, e27); visit(28, e28); visit(29, e29); visit(30, e30); visit(31, e31); visit(32, e32); visit(33, e33); visit(34, e34);
    }
    else if constexpr (n == 36) {
        // The conditions are exact matches and not lower bounds, so the order of the branches does
        // not affect which one is taken. For 36 entries the conditions for 1 to 35 are false, this
        // one holds and the rest are discarded.
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24, e25, e26, e27, e28, e29, e30, e31, e32, e33, e34, e35] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20); visit(21, e21); visit(22, e22); visit(23, e23); visit(24, e24); visit(25, e25); visit(26, e26); visit(27, e27); visit(28, e28); visit(29, e29); visit(30, e30); visit(31, e31); visit(32, e32); visit(33, e33); visit(34, e34); visit(35, e35);
    }
    else if constexpr (n == 37) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24, e25, e26, e27, e28, e29, e30, e31, e32, e33, e34, e35, e36] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20); visit(21, e21); visit(22, e22); visit(23, e23); visit(24, e24); visit(25, e25); visit(26, e26); visit(27, e27); visit(28, e28); visit(29, e29); visit(30, e30); visit(31, e31); visit(32, e32); visit(33, e33); visit(34, e34); visit(35, e35); visit(36, e36);
    }
    else if constexpr (n == 38) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24, e25, e26, e27, e28, e29, e30, e31, e32, e33, e34, e35, e36, e37] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20); visit(21, e21); visit(22, e22); visit(23, e23); visit(24, e24); visit(25, e25); visit(26, e26); visit(27, e27); visit(28, e28); visit(29, e29); visit(30, e30); visit(31, e31); visit(32, e32); visit(33, e33); visit(34, e34); visit(35, e35); visit(36, e36); visit(37, e37);
    }
    else if constexpr (n == 39) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24, e25, e26, e27, e28, e29, e30, e31, e32, e33, e34, e35, e36, e37, e38] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20); visit(21, e21); visit(22, e22); visit(23, e23); visit(24, e24); visit(25, e25); visit(26, e26); visit(27, e27); visit(28, e28); visit(29, e29); visit(30, e30); visit(31, e31); visit(32, e32); visit(33, e33); visit(34, e34); visit(35, e35); visit(36, e36); visit(37, e37); visit(38, e38);
    }
    else if constexpr (n == 40) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24, e25, e26, e27, e28, e29, e30, e31, e32, e33, e34, e35, e36, e37, e38, e39] = table;
        // A pointer entry is handed over as the pointer and is not followed. A visitor that sets
        // it changes where the table points, and what it points to is left as it was unless the
        // visitor goes there itself.
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20); visit(21, e21); visit(22, e22); visit(23, e23); visit(24, e24); visit(25, e25); visit(26, e26); visit(27, e27); visit(28, e28); visit(29, e29); visit(30, e30); visit(31, e31); visit(32, e32); visit(33, e33); visit(34, e34); visit(35, e35); visit(36, e36); visit(37, e37); visit(38, e38); visit(39, e39);
    }
    else if constexpr (n == 41) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24, e25, e26, e27, e28, e29, e30, e31, e32, e33, e34, e35, e36, e37, e38, e39, e40] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20); visit(21, e21); visit(22, e22); visit(23, e23); visit(24, e24); visit(25, e25); visit(26, e26); visit(27, e27); visit(28, e28); visit(29, e29); visit(30, e30); visit(31, e31); visit(32, e32); visit(33, e33); visit(34, e34); visit(35, e35); visit(36, e36); visit(37, e37); visit(38, e38); visit(39, e39); visit(40, e40);
    }
    else if constexpr (n == 42) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24, e25, e26, e27, e28, e29, e30, e31, e32, e33, e34, e35, e36, e37, e38, e39, e40, e41] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20); visit(21, e21); visit(22, e22); visit(23, e23); visit(24, e24); visit(25, e25); visit(26, e26); visit(27, e27); visit(28, e28); visit(29, e29); visit(30, e30); visit(31, e31); visit(32, e32); visit(33, e33); visit(34, e34); visit(35, e35); visit(36, e36); visit(37, e37); visit(38, e38); visit(39, e39); visit(40, e40); visit(41, e41);
    }
    else if constexpr (n == 43) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24, e25, e26, e27, e28, e29, e30, e31, e32, e33, e34, e35, e36, e37, e38, e39, e40, e41, e42] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20); visit(21, e21); visit(22, e22); visit(23, e23); visit(24, e24); visit(25, e25); visit(26, e26); visit(27, e27); visit(28, e28); visit(29, e29); visit(30, e30); visit(31, e31); visit(32, e32); visit(33, e33); visit(34, e34); visit(35, e35); visit(36, e36); visit(37, e37); visit(38, e38); visit(39, e39); visit(40, e40); visit(41, e41); visit(42, e42);
    }
    else if constexpr (n == 44) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24, e25, e26, e27, e28, e29, e30, e31, e32, e33, e34, e35, e36, e37, e38, e39, e40, e41, e42, e43] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20); visit(21, e21); visit(22, e22); visit(23, e23); visit(24, e24); visit(25, e25); visit(26, e26); visit(27, e27); visit(28, e28); visit(29, e29); visit(30, e30); visit(31, e31); visit(32, e32); visit(33, e33); visit(34, e34); visit(35, e35); visit(36, e36); visit(37, e37); visit(38, e38); visit(39, e39); visit(40, e40); visit(41, e41); visit(42, e42); visit(43, e43);
    }
    else if constexpr (n == 45) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24, e25, e26, e27, e28, e29, e30, e31, e32, e33, e34, e35, e36, e37, e38, e39, e40, e41, e42, e43, e44] = table;
        // The function works on the one table it was given and keeps nothing between calls, so a
        // table can be visited again, for example once to fill the entries and once more to check
        // them. Both passes give the same indices, 0 to 44 here.
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20); visit(21, e21); visit(22, e22); visit(23, e23); visit(24, e24); visit(25, e25); visit(26, e26); visit(27, e27); visit(28, e28); visit(29, e29); visit(30, e30); visit(31, e31); visit(32, e32); visit(33, e33); visit(34, e34); visit(35, e35); visit(36, e36); visit(37, e37); visit(38, e38); visit(39, e39); visit(40, e40); visit(41, e41); visit(42, e42); visit(43, e43); visit(44, e44);
    }
    else if constexpr (n == 46) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24, e25, e26, e27, e28, e29, e30, e31, e32, e33, e34, e35, e36, e37, e38, e39, e40, e41, e42, e43, e44, e45] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20); visit(21, e21); visit(22, e22); visit(23, e23); visit(24, e24); visit(25, e25); visit(26, e26); visit(27, e27); visit(28, e28); visit(29, e29); visit(30, e30); visit(31, e31); visit(32, e32); visit(33, e33); visit(34, e34); visit(35, e35); visit(36, e36); visit(37, e37); visit(38, e38); visit(39, e39); visit(40, e40); visit(41, e41); visit(42, e42); visit(43, e43); visit(44, e44); visit(45, e45);
    }
    else if constexpr (n == 47) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24, e25, e26, e27, e28, e29, e30, e31, e32, e33, e34, e35, e36, e37, e38, e39, e40, e41, e42, e43, e44, e45, e46] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20); visit(21, e21); visit(22, e22); visit(23, e23); visit(24, e24); visit(25, e25); visit(26, e26); visit(27, e27); visit(28, e28); visit(29, e29); visit(30, e30); visit(31, e31); visit(32, e32); visit(33, e33); visit(34, e34); visit(35, e35); visit(36, e36); visit(37, e37); visit(38, e38); visit(39, e39); visit(40, e40); visit(41, e41); visit(42, e42); visit(43, e43); visit(44, e44); visit(45, e45); visit(46, e46);
    }
    else if constexpr (n == 48) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24, e25, e26, e27, e28, e29, e30, e31, e32, e33, e34, e35, e36, e37, e38, e39, e40, e41, e42, e43, e44, e45, e46, e47] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20); visit(21, e21); visit(22, e22); visit(23, e23); visit(24, e24); visit(25, e25); visit(26, e26); visit(27, e27); visit(28, e28); visit(29, e29); visit(30, e30); visit(31, e31); visit(32, e32); visit(33, e33); visit(34, e34); visit(35, e35); visit(36, e36); visit(37, e37); visit(38, e38); visit(39, e39); visit(40, e40); visit(41, e41); visit(42, e42); visit(43, e43); visit(44, e44); visit(45, e45); visit(46, e46); visit(47, e47);
    }
    else if constexpr (n == 49) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24, e25, e26, e27, e28, e29, e30, e31, e32, e33, e34, e35, e36, e37, e38, e39, e40, e41, e42, e43, e44, e45, e46, e47, e48] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20); visit(21, e21); visit(22, e22); visit(23, e23); visit(24, e24); visit(25, e25); visit(26, e26); visit(27, e27); visit(28, e28); visit(29, e29); visit(30, e30); visit(31, e31); visit(32, e32); visit(33, e33); visit(34, e34); visit(35, e35); visit(36, e36); visit(37, e37); visit(38, e38); visit(39, e39); visit(40, e40); visit(41, e41); visit(42, e42); visit(43, e43); visit(44, e44); visit(45, e45); visit(46, e46); visit(47, e47); visit(48, e48);
    }
    else if constexpr (n == 50) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24, e25, e26, e27, e28, e29, e30, e31, e32, e33, e34, e35, e36, e37, e38, e39, e40, e41, e42, e43, e44, e45, e46, e47, e48, e49] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20); visit(21, e21); visit(22, e22); visit(23, e23); visit(24, e24); visit(25, e25); visit(26, e26); visit(27, e27); visit(28, e28); visit(29, e29); visit(30, e30); visit(31, e31); visit(32, e32); visit(33, e33); visit(34, e34); visit(35, e35); visit(36, e36); visit(37, e37); visit(38, e38); visit(39, e39); visit(40, e40); visit(41, e41); visit(42, e42); visit(43, e43); visit(44, e44); visit(45, e45); visit(46, e46); visit(47, e47); visit(48, e48); visit(49, e49);
    }
    else if constexpr (n == 51) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24, e25, e26, e27, e28, e29, e30, e31, e32, e33, e34, e35, e36, e37, e38, e39, e40, e41, e42, e43, e44, e45, e46, e47, e48, e49, e50] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20); visit(21, e21); visit(22, e22); visit(23, e23); visit(24, e24); visit(25, e25); visit(26, e26); visit(27, e27); visit(28, e28); visit(29, e29); visit(30, e30); visit(31, e31); visit(32, e32); visit(33, e33); visit(34, e34); visit(35, e35); visit(36, e36); visit(37, e37); visit(38, e38); visit(39, e39); visit(40, e40); visit(41, e41); visit(42, e42); visit(43, e43); visit(44, e44); visit(45, e45); visit(46, e46); visit(47, e47); visit(48, e48); visit(49, e49); visit(50, e50);
    }
    else if constexpr (n == 52) {
        // The count behind this branch is found by recursion in the compiler. For 52 entries
        // FieldCount is instantiated for N = 0 to 52, which makes 53 steps, and it is done once
        // for each table type however many visitors are used with it.
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24, e25, e26, e27, e28, e29, e30, e31, e32, e33, e34, e35, e36, e37, e38, e39, e40, e41, e42, e43, e44, e45, e46, e47, e48, e49, e50, e51] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20); visit(21, e21); visit(22, e22); visit(23, e23); visit(24, e24); visit(25, e25); visit(26, e26); visit(27, e27); visit(28, e28); visit(29, e29); visit(30, e30); visit(31, e31); visit(32, e32); visit(33, e33); visit(34, e34); visit(35, e35); visit(36, e36); visit(37, e37); visit(38, e38); visit(39, e39); visit(40, e40); visit(41, e41); visit(42, e42); visit(43, e43); visit(44, e44); visit(45, e45); visit(46, e46); visit(47, e47); visit(48, e48); visit(49, e49); visit(50, e50); visit(51, e51);
    }
    else if constexpr (n == 53) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24, e25, e26, e27, e28, e29, e30, e31, e32, e33, e34, e35, e36, e37, e38, e39, e40, e41, e42, e43, e44, e45, e46, e47, e48, e49, e50, e51, e52] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20); visit(21, e21); visit(22, e22); visit(23, e23); visit(24, e24); visit(25, e25); visit(26, e26); visit(27, e27); visit(28, e28); visit(29, e29); visit(30, e30); visit(31, e31); visit(32, e32); visit(33, e33); visit(34, e34); visit(35, e35); visit(36, e36); visit(37, e37); visit(38, e38); visit(39, e39); visit(40, e40); visit(41, e41); visit(42, e42); visit(43, e43); visit(44, e44); visit(45, e45); visit(46, e46); visit(47, e47); visit(48, e48); visit(49, e49); visit(50, e50); visit(51, e51); visit(52, e52);
    }
    else if constexpr (n == 54) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24, e25, e26, e27, e28, e29, e30, e31, e32, e33, e34, e35, e36, e37, e38, e39, e40, e41, e42, e43, e44, e45, e46, e47, e48, e49, e50, e51, e52, e53] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20); visit(21, e21); visit(22, e22); visit(23, e23); visit(24, e24); visit(25, e25); visit(26, e26); visit(27, e27); visit(28, e28); visit(29, e29); visit(30, e30); visit(31, e31); visit(32, e32); visit(33, e33); visit(34, e34); visit(35, e35); visit(36, e36); visit(37, e37); visit(38, e38); visit(39, e39); visit(40, e40); visit(41, e41); visit(42, e42); visit(43, e43); visit(44, e44); visit(45, e45); visit(46, e46); visit(47, e47); visit(48, e48); visit(49, e49); visit(50, e50); visit(51, e51); visit(52, e52); visit(53, e53);
    }
    else if constexpr (n == 55) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24, e25, e26, e27, e28, e29, e30, e31, e32, e33, e34, e35, e36, e37, e38, e39, e40, e41, e42, e43, e44, e45, e46, e47, e48, e49, e50, e51, e52, e53, e54] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20); visit(21, e21); visit(22, e22); visit(23, e23); visit(24, e24); visit(25, e25); visit(26, e26); visit(27, e27); visit(28, e28); visit(29, e29); visit(30, e30); visit(31, e31); visit(32, e32); visit(33, e33); visit(34, e34); visit(35, e35); visit(36, e36); visit(37, e37); visit(38, e38); visit(39, e39); visit(40, e40); visit(41, e41); visit(42, e42); visit(43, e43); visit(44, e44); visit(45, e45); visit(46, e46); visit(47, e47); visit(48, e48); visit(49, e49); visit(50, e50); visit(51, e51); visit(52, e52); visit(53, e53); visit(54, e54);
    }
    else if constexpr (n == 56) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24, e25, e26, e27, e28, e29, e30, e31, e32, e33, e34, e35, e36, e37, e38, e39, e40, e41, e42, e43, e44, e45, e46, e47, e48, e49, e50, e51, e52, e53, e54, e55] = table;
        // The function template itself is instantiated for each pair of table type and visitor
        // type. Two different lambdas over the same table of 56 entries therefore give two
        // expansions of this line, while calls with the same visitor type share one.
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20); visit(21, e21); visit(22, e22); visit(23, e23); visit(24, e24); visit(25, e25); visit(26, e26); visit(27, e27); visit(28, e28); visit(29, e29); visit(30, e30); visit(31, e31); visit(32, e32); visit(33, e33); visit(34, e34); visit(35, e35); visit(36, e36); visit(37, e37); visit(38, e38); visit(39, e39); visit(40, e40); visit(41, e41); visit(42, e42); visit(43, e43); visit(44, e44); visit(45, e45); visit(46, e46); visit(47, e47); visit(48, e48); visit(49, e49); visit(50, e50); visit(51, e51); visit(52, e52); visit(53, e53); visit(54, e54); visit(55, e55);
    }
    else if constexpr (n == 57) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24, e25, e26, e27, e28, e29, e30, e31, e32, e33, e34, e35, e36, e37, e38, e39, e40, e41, e42, e43, e44, e45, e46, e47, e48, e49, e50, e51, e52, e53, e54, e55, e56] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20); visit(21, e21); visit(22, e22); visit(23, e23); visit(24, e24); visit(25, e25); visit(26, e26); visit(27, e27); visit(28, e28); visit(29, e29); visit(30, e30); visit(31, e31); visit(32, e32); visit(33, e33); visit(34, e34); visit(35, e35); visit(36, e36); visit(37, e37); visit(38, e38); visit(39, e39); visit(40, e40); visit(41, e41); visit(42, e42); visit(43, e43); visit(44, e44); visit(45, e45); visit(46, e46); visit(47, e47); visit(48, e48); visit(49, e49); visit(50, e50); visit(51, e51); visit(52, e52); visit(53, e53); visit(54, e54); visit(55, e55); visit(56, e56);
    }
    else if constexpr (n == 58) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24, e25, e26, e27, e28, e29, e30, e31, e32, e33, e34, e35, e36, e37, e38, e39, e40, e41, e42, e43, e44, e45, e46, e47, e48, e49, e50, e51, e52, e53, e54, e55, e56, e57] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20); visit(21, e21); visit(22, e22); visit(23, e23); visit(24, e24); visit(25, e25); visit(26, e26); visit(27, e27); visit(28, e28); visit(29, e29); visit(30, e30); visit(31, e31); visit(32, e32); visit(33, e33); visit(34, e34); visit(35, e35); visit(36, e36); visit(37, e37); visit(38, e38); visit(39, e39); visit(40, e40); visit(41, e41); visit(42, e42); visit(43, e43); visit(44, e44); visit(45, e45); visit(46, e46); visit(47, e47); visit(48, e48); visit(49, e49); visit(50, e50); visit(51, e51); visit(52, e52); visit(53, e53); visit(54, e54); visit(55, e55); visit(56, e56); visit(57, e57);
    }
    else if constexpr (n == 59) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24, e25, e26, e27, e28, e29, e30, e31, e32, e33, e34, e35, e36, e37, e38, e39, e40, e41, e42, e43, e44, e45, e46, e47, e48, e49, e50, e51, e52, e53, e54, e55, e56, e57, e58] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20); visit(21, e21); visit(22, e22); visit(23, e23); visit(24, e24); visit(25, e25); visit(26, e26); visit(27, e27); visit(28, e28); visit(29, e29); visit(30, e30); visit(31, e31); visit(32, e32); visit(33, e33); visit(34, e34); visit(35, e35); visit(36, e36); visit(37, e37); visit(38, e38); visit(39, e39); visit(40, e40); visit(41, e41); visit(42, e42); visit(43, e43); visit(44, e44); visit(45, e45); visit(46, e46); visit(47, e47); visit(48, e48); visit(49, e49); visit(50, e50); visit(51, e51); visit(52, e52); visit(53, e53); visit(54, e54); visit(55, e55); visit(56, e56); visit(57, e57); visit(58, e58);
    }
    else if constexpr (n == 60) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24, e25, e26, e27, e28, e29, e30, e31, e32, e33, e34, e35, e36, e37, e38, e39, e40, e41, e42, e43, e44, e45, e46, e47, e48, e49, e50, e51, e52, e53, e54, e55, e56, e57, e58, e59] = table;
        // A nested struct as an entry counts as one: AnyEntry converts to the struct as a whole,
        // and the binding names it as a whole too. Visit receives the nested struct itself, and
        // its members are seen only if the visitor calls ForEachHookEntry on it.
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20); visit(21, e21); visit(22, e22); visit(23, e23); visit(24, e24); visit(25, e25); visit(26, e26); visit(27, e27); visit(28, e28); visit(29, e29); visit(30, e30); visit(31, e31); visit(32, e32); visit(33, e33); visit(34, e34); visit(35, e35); visit(36, e36); visit(37, e37); visit(38, e38); visit(39, e39); visit(40, e40); visit(41, e41); visit(42, e42); visit(43, e43); visit(44, e44); visit(45, e45); visit(46, e46); visit(47, e47); visit(48, e48); visit(49, e49); visit(50, e50); visit(51, e51); visit(52, e52); visit(53, e53); visit(54, e54); visit(55, e55); visit(56, e56); visit(57, e57); visit(58, e58); visit(59, e59);
    }
    else if constexpr (n == 61) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24, e25, e26, e27, e28, e29, e30, e31, e32, e33, e34, e35, e36, e37, e38, e39, e40, e41, e42, e43, e44, e45, e46, e47, e48, e49, e50, e51, e52, e53, e54, e55, e56, e57, e58, e59, e60] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20); visit(21, e21); visit(22, e22); visit(23, e23); visit(24, e24); visit(25, e25); visit(26, e26); visit(27, e27); visit(28, e28); visit(29, e29); visit(30, e30); visit(31, e31); visit(32, e32); visit(33, e33); visit(34, e34); visit(35, e35); visit(36, e36); visit(37, e37); visit(38, e38); visit(39, e39); visit(40, e40); visit(41, e41); visit(42, e42); visit(43, e43); visit(44, e44); visit(45, e45); visit(46, e46); visit(47, e47); visit(48, e48); visit(49, e49); visit(50, e50); visit(51, e51); visit(52, e52); visit(53, e53); visit(54, e54); visit(55, e55); visit(56, e56); visit(57, e57); visit(58, e58); visit(59, e59); visit(60, e60);
    }
    else if constexpr (n == 62) {
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24, e25, e26, e27, e28, e29, e30, e31, e32, e33, e34, e35, e36, e37, e38, e39, e40, e41, e42, e43, e44, e45, e46, e47, e48, e49, e50, e51, e52, e53, e54, e55, e56, e57, e58, e59, e60, e61] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20); visit(21, e21); visit(22, e22); visit(23, e23); visit(24, e24); visit(25, e25); visit(26, e26); visit(27, e27); visit(28, e28); visit(29, e29); visit(30, e30); visit(31, e31); visit(32, e32); visit(33, e33); visit(34, e34); visit(35, e35); visit(36, e36); visit(37, e37); visit(38, e38); visit(39, e39); visit(40, e40); visit(41, e41); visit(42, e42); visit(43, e43); visit(44, e44); visit(45, e45); visit(46, e46); visit(47, e47); visit(48, e48); visit(49, e49); visit(50, e50); visit(51, e51); visit(52, e52); visit(53, e53); visit(54, e54); visit(55, e55); visit(56, e56); visit(57, e57); visit(58, e58); visit(59, e59); visit(60, e60); visit(61, e61);
    }
    else if constexpr (n == 63) {
        // One entry below the limit: a table of 63 can gain a single entry before MaxHookEntries
        // and the ladder have to be extended.
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24, e25, e26, e27, e28, e29, e30, e31, e32, e33, e34, e35, e36, e37, e38, e39, e40, e41, e42, e43, e44, e45, e46, e47, e48, e49, e50, e51, e52, e53, e54, e55, e56, e57, e58, e59, e60, e61, e62] = table;
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20); visit(21, e21); visit(22, e22); visit(23, e23); visit(24, e24); visit(25, e25); visit(26, e26); visit(27, e27); visit(28, e28); visit(29, e29); visit(30, e30); visit(31, e31); visit(32, e32); visit(33, e33); visit(34, e34); visit(35, e35); visit(36, e36); visit(37, e37); visit(38, e38); visit(39, e39); visit(40, e40); visit(41, e41); visit(42, e42); visit(43, e43); visit(44, e44); visit(45, e45); visit(46, e46); visit(47, e47); visit(48, e48); visit(49, e49); visit(50, e50); visit(51, e51); visit(52, e52); visit(53, e53); visit(54, e54); visit(55, e55); visit(56, e56); visit(57, e57); visit(58, e58); visit(59, e59); visit(60, e60); visit(61, e61); visit(62, e62);
    }
    else if constexpr (n == 64) {
        // The last branch, equal to MaxHookEntries. To allow 65 entries, add a branch with the
        // names e0 to e64 and the calls 0 to 64 after it, and raise the constant in the same
        // change. If the branch is added alone, the static_assert still refuses the table.
        auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24, e25, e26, e27, e28, e29, e30, e31, e32, e33, e34, e35, e36, e37, e38, e39, e40, e41, e42, e43, e44, e45, e46, e47, e48, e49, e50, e51, e52, e53, e54, e55, e56, e57, e58, e59, e60, e61, e62, e63] = table;
        // The last call has index 63, one less than the count. There is no final else after this
        // branch, because the static_assert has already refused each size the ladder does not
        // list.
        visit(0, e0); visit(1, e1); visit(2, e2); visit(3, e3); visit(4, e4); visit(5, e5); visit(6, e6); visit(7, e7); visit(8, e8); visit(9, e9); visit(10, e10); visit(11, e11); visit(12, e12); visit(13, e13); visit(14, e14); visit(15, e15); visit(16, e16); visit(17, e17); visit(18, e18); visit(19, e19); visit(20, e20); visit(21, e21); visit(22, e22); visit(23, e23); visit(24, e24); visit(25, e25); visit(26, e26); visit(27, e27); visit(28, e28); visit(29, e29); visit(30, e30); visit(31, e31); visit(32, e32); visit(33, e33); visit(34, e34); visit(35, e35); visit(36, e36); visit(37, e37); visit(38, e38); visit(39, e39); visit(40, e40); visit(41, e41); visit(42, e42); visit(43, e43); visit(44, e44); visit(45, e45); visit(46, e46); visit(47, e47); visit(48, e48); visit(49, e49); visit(50, e50); visit(51, e51); visit(52, e52); visit(53, e53); visit(54, e54); visit(55, e55); visit(56, e56); visit(57, e57); visit(58, e58); visit(59, e59); visit(60, e60); visit(61, e61); visit(62, e62); visit(63, e63);
    }
}

} // namespace testing_support
