"""Checks of the Python reader of the scramble table and the checksum."""

import os
import tempfile
import unittest

import scramble_table as st


class ScrambleTableTest(unittest.TestCase):
    def test_table_file_has_1024_bytes(self):
        table = st.load_table()
        self.assertEqual(len(table), 1024)
        self.assertGreater(len(set(table)), 200)

    def test_malformed_table_files_are_refused(self):
        cases = {"short": "00 11\n", "odd": "0\n", "not_hex": "zz\n" + "00" * 1023 + "\n"}
        for name, text in cases.items():
            with self.subTest(name):
                with tempfile.NamedTemporaryFile("w", suffix=".hex", delete=False) as f:
                    f.write(text)
                try:
                    with self.assertRaises(ValueError):
                        st.load_table(f.name)
                finally:
                    os.unlink(f.name)

    def test_checksum_vectors(self):
        self.assertEqual(st.calc_package_crc(b""), 0xFF)
        self.assertEqual(st.calc_package_crc(b"\x00"), 0x2D02EF8D)
        self.assertEqual(st.calc_package_crc(b"abc"), 0x74FDAC3D)

    def test_scramble_round_trip_and_key_wrap(self):
        table = st.load_table()
        plain = bytes(range(256)) * 5
        scrambled = st.xor_payload(plain, table)
        self.assertNotEqual(scrambled, plain)
        self.assertEqual(st.xor_payload(scrambled, table), plain)
        self.assertEqual(scrambled[1024] ^ plain[1024], table[0])

    def test_datagram_round_trip(self):
        table = st.load_table()
        datagram = st.build_datagram(table, 0x01020304, b"hello", part_count=2, with_crc=True)
        self.assertEqual(datagram[:5], b"\x04\x04\x03\x02\x01")
        header, payload = st.open_datagram(table, datagram)
        self.assertEqual(payload, b"hello")
        self.assertEqual(header[1:4], (0x01020304, 2, 0))
        broken = bytearray(datagram)
        broken[-1] ^= 1
        self.assertIsNone(st.open_datagram(table, bytes(broken)))
        with self.assertRaises(ValueError):
            st.unpack_header(b"\x00" * 10)


if __name__ == "__main__":
    unittest.main()
