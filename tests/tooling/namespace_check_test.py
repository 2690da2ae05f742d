#!/usr/bin/env python3
"""tools/checks/namespace_check.py: the product's libraries define nothing outside
namespace trevalo.

Usage: namespace_check_test.py NM CONTROL LIBRARY...
  NM        the build's nm
  CONTROL   a library of the build with functions in the global namespace
            (the check must report it, or it proves nothing)
  LIBRARY   the product's libraries
"""

import os
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools", "checks"))
import namespace_check  # noqa: E402

NM, CONTROL, LIBRARIES = None, None, []


class Names(unittest.TestCase):
    def test_each_kind_of_name_is_placed(self):
        cases = [
            # In the namespace: functions, members, const members, data.
            ("_ZN7trevalo13quoteArgumentB5cxx11ESt17basic_string_viewIcSt11char_traitsIcEE", False),
            ("__ZN7trevalo13quoteArgumentB5cxx11ESt17basic_string_viewIcSt11char_traitsIcEE", False),
            ("_ZN7trevalo7LogFileD2Ev", False),
            ("_ZNK7trevalo5Mutex4lockEv", False),
            ("_ZN7trevalo11installStateE", False),
            ("_ZGVZN7trevalo10appFolderEvE6folder", False),
            ("_ZZN7trevalo10appFolderEvE6folder", False),
            # The C++ library's templates, made for our types.
            ("_ZNSt6vectorIN7trevalo5ErrorESaIS1_EE17_M_realloc_insertEv", False),
            ("_ZNKSt17basic_string_viewIcSt11char_traitsIcEE13find_first_ofEPKcy", False),
            ("_ZTVSt23_Sp_counted_ptr_inplaceIKN7trevalo5ErrorESaIvELN9__gnu_cxx12_Lock_policyE2EE", False),
            ("_ZTISt19_Sp_make_shared_tag", False),
            ("_ZZNSt8__detail18__to_chars_10_implIjEEvPcjT_E8__digits", False),
            ("_ZN9__gnu_cxx13new_allocatorIcE8allocateEy", False),
            # Outside: global functions, classes, data, C names, operators.
            ("_Z16buildCommandLineSt17basic_string_viewIcSt11char_traitsIcEE", True),
            ("__Z11handleCountv", True),
            ("_ZN7LogFileD2Ev", True),
            ("_ZNK5Mutex4lockEv", True),
            ("_ZGVZ9appFoldervE6folder", True),
            ("_ZTV7Painter", True),
            ("_ZN8trevalo24helperEv", True),  # a longer name that begins with trevalo
            ("installState", True),
            ("_installState", True),
            ("_Znwy", True),
        ]
        for symbol, expected in cases:
            with self.subTest(symbol=symbol):
                self.assertEqual(namespace_check.outside(symbol), expected)


class Libraries(unittest.TestCase):
    def test_the_products_libraries_keep_to_the_namespace(self):
        self.assertTrue(LIBRARIES)
        self.assertEqual(namespace_check.violations(NM, LIBRARIES), [])

    def test_a_library_with_global_functions_is_reported(self):
        found = [symbol for _, symbol in namespace_check.violations(NM, [CONTROL])]
        self.assertTrue(any("parseCommandLine" in symbol for symbol in found), found)


if __name__ == "__main__":
    if len(sys.argv) < 4:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    NM, CONTROL, LIBRARIES = sys.argv[1], sys.argv[2], sys.argv[3:]
    unittest.main(argv=sys.argv[:1], verbosity=2)
