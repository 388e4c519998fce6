#!/usr/bin/env python3
"""Writes the demo library's datasheets and INI files (demo/). The PDFs are tiny one-page
documents drawn here, so the demo carries nothing from a maker. Run again to regenerate."""

import os
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "demo")


def pdf(title, lines):
    """A one-page A4 PDF with a title and a few lines of Helvetica text."""

    def esc(s):
        return s.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")

    text = ["BT", "/F1 20 Tf", "56 770 Td", "(%s) Tj" % esc(title), "/F1 11 Tf", "0 -34 Td"]
    for line in lines:
        text += ["(%s) Tj" % esc(line), "0 -16 Td"]
    text.append("ET")
    # A frame and a rule under the title, so the page does not look empty at small zoom.
    draw = ["0.2 0.3 0.8 RG", "2 w", "40 40 515 762 re S", "56 760 m 540 760 l S"]
    stream = ("\n".join(draw + text)).encode("latin-1")
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
        b"/Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream",
        b"<< /Title (%s) /Producer (make-demo.py) >>" % esc(title).encode("latin-1"),
    ]
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R /Info 6 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1,
        xref,
    )
    return bytes(out)


def ini(sections):
    """Component INI text with CR LF line ends, as the program's users write them on Windows."""
    lines = []
    for name, keys in sections:
        lines.append("[%s]" % name)
        lines += ["%s=%s" % kv for kv in keys]
        lines.append("")
    return "\r\n".join(lines).encode("utf-8")


def write(rel, data):
    path = os.path.join(ROOT, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


DATASHEETS = {
    "Spannungsregler/lm317.pdf": ("LM317 - Einstellbarer Spannungsregler",
                                  ["1,25 V bis 37 V, 1,5 A", "Gehaeuse TO-220, drei Anschluesse",
                                   "Demo-Datenblatt der Bibliothek"]),
    "Spannungsregler/lm7805.pdf": ("LM7805 - Festspannungsregler 5 V",
                                   ["Ausgang 5 V, 1 A", "Eingang 7 V bis 25 V", "Demo-Datenblatt"]),
    "Spannungsregler/lm1117 3.3v.pdf": ("LM1117 - Low-Dropout-Regler 3,3 V",
                                        ["800 mA, Dropout 1,2 V", "SOT-223", "Demo-Datenblatt"]),
    "Logik/74HC/74hc595.pdf": ("74HC595 - 8-Bit-Schieberegister",
                               ["Seriell rein, parallel raus, mit Latch", "DIP-16", "Demo-Datenblatt"]),
    "Logik/74HC/74hc00.pdf": ("74HC00 - Vier NAND-Gatter",
                              ["Zwei Eingaenge je Gatter", "DIP-14", "Demo-Datenblatt"]),
    "Transistoren/BC547 (NPN).pdf": ("BC547 - NPN-Kleinsignaltransistor",
                                     ["45 V, 100 mA", "TO-92", "Demo-Datenblatt"]),
    "Timer/ne555.pdf": ("NE555 - Zeitgeber",
                        ["Monostabil und astabil", "DIP-8", "Demo-Datenblatt (noch ohne Eintrag)"]),
    "Mikrocontroller/STM32F103 \u00dcbersicht.pdf": ("STM32F103 - Uebersicht",
                                                    ["32-Bit-Mikrocontroller, 72 MHz", "LQFP-48",
                                                     "Demo-Datenblatt"]),
}

INIS = {
    "Spannungsregler/datenblatt_k.ini": [
        ("LM317", [("Descr", "Einstellbarer Spannungsregler 1,5 A"), ("PDF", "lm317.pdf"),
                   ("pinout", "lm317_pinout.jpg"), ("URL", "https://example.invalid/lm317")]),
        ("LM7805", [("Descr", "Festspannungsregler 5 V"), ("PDF", "lm7805.pdf"), ("pinout", ""),
                    ("URL", "")]),
        ("LM1117-3.3", [("Descr", "Low-Dropout-Regler 3,3 V"), ("PDF", "lm1117 3.3v.pdf")]),
    ],
    "Logik/74HC/logik_k.ini": [
        ("74HC595", [("Descr", "8-Bit-Schieberegister mit Ausgangslatch"), ("PDF", "74hc595.pdf")]),
        ("74HC00", [("Descr", "Vier NAND-Gatter mit zwei Eing\u00e4ngen"), ("PDF", "74hc00.pdf"),
                    ("pinout", "74hc00_pinout.bmp")]),
    ],
    "Transistoren/transistoren_k.ini": [
        ("BC547", [("Descr", "NPN-Kleinsignaltransistor"), ("PDF", "BC547 (NPN).pdf"), ("pinout", "cbe")]),
    ],
    "Mikrocontroller/mikrocontroller_k.ini": [
        ("STM32F103C8T6", [("Descr", "32-Bit-Mikrocontroller, 72 MHz"),
                           ("PDF", "STM32F103 \u00dcbersicht.pdf")]),
    ],
}

OTHER = {
    "Lies mich.txt": "Demo-Bibliothek: Datenbl\u00e4tter, Anschlussbilder und Bauteil-INI-Dateien.\r\n",
    "Mikrocontroller/notizen.txt": "Programmierung \u00fcber SWD.\r\n",
    "Mikrocontroller/notizen.txt~": "alte Fassung\r\n",
}


def main():
    for rel, (title, lines) in DATASHEETS.items():
        write(rel, pdf(title, lines))
    for rel, sections in INIS.items():
        write(rel, ini(sections))
    for rel, text in OTHER.items():
        write(rel, text.encode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
