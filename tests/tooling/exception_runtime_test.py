#!/usr/bin/env python3
"""Nothing of the C++ exception run-time or libgcc's unwinder is linked into
the installer (tools/buildtime/exception_runtime.py), on whatever toolchain built it,
and the check reads a real link map's table of archive members.

Usage: exception_runtime_test.py SETUP.MAP
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "buildtime"))
import exception_runtime  # noqa: E402

MAP = None

# The head of GCC 14's map before app/string_instances.cpp: the out-of-line
# string member brings the library's prebuilt instantiation, and that the
# personality routine and the unwinder; operator delete is no part of them.
GCC14_HEAD = """Archive member included to satisfy reference by file (symbol)

/usr/lib/gcc/i686-w64-mingw32/14-posix/libstdc++.a(string-inst.o)
                              ui/libtrevalo_ui.a(install_state.cpp.obj) (std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >::_M_replace_cold(char*, unsigned int, char const*, unsigned int, unsigned int))
/usr/lib/gcc/i686-w64-mingw32/14-posix/libstdc++.a(del_op.o)
                              /usr/lib/gcc/i686-w64-mingw32/14-posix/libstdc++.a(del_ops.o) (operator delete(void*))
/usr/lib/gcc/i686-w64-mingw32/14-posix/libstdc++.a(eh_personality.o)
                              /usr/lib/gcc/i686-w64-mingw32/14-posix/libstdc++.a(string-inst.o) (__gxx_personality_v0)
/usr/lib/gcc/i686-w64-mingw32/14-posix/libgcc_eh.a(unwind-dw2.o)
                              /usr/lib/gcc/i686-w64-mingw32/14-posix/libstdc++.a(eh_personality.o) (_Unwind_SetGR)

Discarded input sections

 .text          0x00000000        0x0 /usr/lib/gcc/i686-w64-mingw32/14-posix/libstdc++.a(eh_throw.o)
"""


class Installer(unittest.TestCase):
    def test_links_no_exception_runtime_nor_unwinder(self):
        with open(MAP, encoding="utf-8", errors="replace") as f:
            text = f.read()
        members = exception_runtime.linked_members(text)
        self.assertTrue(any(archive.endswith("libstdc++.a") for archive, _, _ in members),
                        "the map lists no member of the C++ library: not a map this reads")
        self.assertEqual(exception_runtime.exception_runtime(text), [])


class Check(unittest.TestCase):
    def test_names_each_member_of_the_runtime_and_what_brought_it(self):
        found = exception_runtime.exception_runtime(GCC14_HEAD)
        self.assertEqual([(archive, member) for archive, member, _ in found],
                         [("libstdc++.a", "string-inst.o"), ("libstdc++.a", "eh_personality.o"),
                          ("libgcc_eh.a", "unwind-dw2.o")])
        self.assertIn("install_state.cpp.obj", found[0][2])
        self.assertIn("_M_replace_cold", found[0][2])


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    MAP = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=2)
