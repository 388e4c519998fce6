#!/usr/bin/env python3
"""Writes the demo library (demo/): about 200 components in fifteen category folders, each with a
datasheet of several pages (features, pin table, ratings, characteristics, ordering codes), a
pinout picture for about every third one, and one component INI file per folder.

Everything is drawn here, so the demo carries nothing from any maker: the datasheets are
plain PDF with Helvetica text, the pictures are drawn with ImageMagick. The output depends only
on this file (no clock, no random state from outside), so running it again gives the same bytes
with the same ImageMagick and zlib.

What the demo shows besides the normal case:
  - Sensoren/sensoren_k.ini is written in Windows-1252 (umlauts as single bytes), the others in
    UTF-8, all with CR LF line ends;
  - a few files have no entry (a datasheet, an application note, a catalogue page, notes);
  - Mikrocontroller/notizen.txt~ is a backup that the exclusion pattern hides;
  - file names with blanks, parentheses, commas and umlauts; datasheets shared by a family.

    scripts/make-demo.py            rewrites demo/ from scratch
    scripts/make-demo.py --out DIR  writes the library into DIR instead (the tests compare it)
"""

import hashlib
import os
import re
import shutil
import subprocess
import sys
import zlib

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "demo"))
# The real ImageMagick, not whatever a PATH may put first.
CONVERT = "/usr/bin/convert"

# ---------------------------------------------------------------------------------------------
# PDF: a small writer for text pages with headings, paragraphs, bullet lists and tables.

PAGE_W, PAGE_H = 595, 842  # A4 in points
MARGIN_L, MARGIN_R, MARGIN_TOP, MARGIN_BOTTOM = 56, 56, 96, 70

# Helvetica advance widths in 1/1000 em for the characters the texts use; others count as 556.
_NARROW = {c: 278 for c in " .,:;!|'iIjlf/()[]-\u00b7"}
_NARROW.update({"t": 278, "r": 333, "(": 333, ")": 333, "-": 333, "*": 389, '"': 355})
_WIDE = {c: 833 for c in "mwMW"}
_WIDE.update({c: 667 for c in "ABCDEFGHKLNOPQRSTUVXYZ\u00c4\u00d6\u00dc"})
_WIDE.update({"J": 500, "&": 667, "%": 889, "@": 1015})


def text_width(s, size, bold=False):
    w = sum(_NARROW.get(c, _WIDE.get(c, 556)) for c in s)
    return w * size / 1000.0 * (1.05 if bold else 1.0)


def wrap(s, size, width, bold=False):
    lines, line = [], ""
    for word in s.split():
        candidate = word if not line else line + " " + word
        if text_width(candidate, size, bold) <= width or not line:
            line = candidate
        else:
            lines.append(line)
            line = word
    if line:
        lines.append(line)
    return lines


def pdf_string(s):
    b = s.encode("cp1252")
    return b"(" + b.replace(b"\\", b"\\\\").replace(b"(", b"\\(").replace(b")", b"\\)") + b")"


class Document:
    """Flows blocks onto A4 pages; every page gets the part's name at the top and a page
    number at the bottom."""

    def __init__(self, name, title):
        self.name, self.title = name, title
        self.pages = []
        self.new_page()

    def new_page(self):
        self.ops = []
        self.pages.append(self.ops)
        self.y = PAGE_H - MARGIN_TOP

    def need(self, height):
        if self.y - height < MARGIN_BOTTOM:
            self.new_page()

    def text(self, x, y, s, size=10, bold=False, colour=None):
        font = b"/F2" if bold else b"/F1"
        op = b"BT " + font + b" %d Tf " % size
        if colour:
            op += colour + b" rg "
        op += b"%.1f %.1f Td " % (x, y) + pdf_string(s) + b" Tj ET"
        if colour:
            op = b"q " + op + b" Q"
        self.ops.append(op)

    def rule(self, x1, y1, x2, y2, width=0.5, grey=0.6):
        self.ops.append(b"q %.2f G %.1f w %.1f %.1f m %.1f %.1f l S Q" % (grey, width, x1, y1, x2, y2))

    def heading(self, s):
        self.need(40)
        self.y -= 18
        self.text(MARGIN_L, self.y, s, 13, bold=True, colour=b"0.1 0.2 0.55")
        self.y -= 6
        self.rule(MARGIN_L, self.y, PAGE_W - MARGIN_R, self.y, 0.8, 0.3)
        self.y -= 14

    def paragraph(self, s, size=10):
        for line in wrap(s, size, PAGE_W - MARGIN_L - MARGIN_R):
            self.need(14)
            self.text(MARGIN_L, self.y, line, size)
            self.y -= 13.5
        self.y -= 5

    def bullets(self, items, size=10):
        for item in items:
            lines = wrap(item, size, PAGE_W - MARGIN_L - MARGIN_R - 14)
            self.need(14 * len(lines))
            self.text(MARGIN_L + 2, self.y, "\u2022", size)
            for line in lines:
                self.text(MARGIN_L + 14, self.y, line, size)
                self.y -= 13.5
        self.y -= 5

    def table(self, widths, header, rows, size=9):
        """A table whose columns have the given relative widths; long cells wrap."""
        total = PAGE_W - MARGIN_L - MARGIN_R
        xs, x = [], MARGIN_L
        for w in widths:
            xs.append(x)
            x += total * w / sum(widths)
        xs.append(PAGE_W - MARGIN_R)

        def draw_row(cells, bold):
            wrapped = [wrap(c, size, xs[i + 1] - xs[i] - 6, bold) or [""] for i, c in enumerate(cells)]
            height = 12 * max(len(w) for w in wrapped) + 4
            if self.y - height < MARGIN_BOTTOM:
                self.new_page()
                if not bold:
                    draw_row(header, True)
            for i, lines in enumerate(wrapped):
                for k, line in enumerate(lines):
                    self.text(xs[i] + 3, self.y - 10 - 12 * k, line, size, bold)
            self.y -= height
            self.rule(MARGIN_L, self.y, PAGE_W - MARGIN_R, self.y, 0.4, 0.0 if bold else 0.75)

        self.need(40)
        self.rule(MARGIN_L, self.y, PAGE_W - MARGIN_R, self.y, 0.8, 0.0)
        draw_row(header, True)
        for row in rows:
            draw_row(row, False)
        self.y -= 12

    def render(self):
        count = len(self.pages)
        streams = []
        for number, ops in enumerate(self.pages, start=1):
            top = PAGE_H - 52
            frame = [
                b"q 0.1 0.2 0.55 rg 0 0 0 RG",
                b"BT /F2 16 Tf %d %d Td " % (MARGIN_L, top) + pdf_string(self.name) + b" Tj ET",
                b"BT /F1 10 Tf %d %d Td " % (MARGIN_L + 130, top + 1) + pdf_string(self.title) + b" Tj ET Q",
                b"q 0.1 0.2 0.55 RG 1.5 w %d %d m %d %d l S Q" % (MARGIN_L, top - 10, PAGE_W - MARGIN_R, top - 10),
                b"q 0.6 G 0.5 w %d %d m %d %d l S Q" % (MARGIN_L, 52, PAGE_W - MARGIN_R, 52),
                b"BT /F1 8 Tf %d 40 Td " % MARGIN_L
                + pdf_string("Demo-Datenblatt der Datenblatt-Bibliothek \u2013 keine Herstellerangaben")
                + b" Tj ET",
                b"BT /F1 8 Tf %d 40 Td " % (PAGE_W - MARGIN_R - 62)
                + pdf_string("Seite %d von %d" % (number, count))
                + b" Tj ET",
            ]
            streams.append(b"\n".join(frame + ops))
        return pdf_file(streams, self.name + " \u2013 " + self.title)


def pdf_file(page_streams, title):
    n = len(page_streams)
    # Objects: 1 catalog, 2 pages, 3 and 4 fonts, 5 info, then page and content pairs.
    page_ids = [6 + 2 * i for i in range(n)]
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % p for p in page_ids) + b"] /Count %d >>" % n,
        3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        4: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>",
        # Text strings of the document (unlike page text) are PDFDocEncoding or UTF-16BE; the
        # latter holds the en dash and the umlauts.
        5: b"<< /Title <FEFF" + title.encode("utf-16-be").hex().upper().encode("ascii") + b"> /Producer (make-demo.py) >>",
    }
    for pid, stream in zip(page_ids, page_streams):
        packed = zlib.compress(stream, 9)
        objects[pid] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] " % (PAGE_W, PAGE_H)
                        + b"/Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> /Contents %d 0 R >>" % (pid + 1))
        objects[pid + 1] = (b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(packed) + packed
                            + b"\nendstream")
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for i in sorted(objects):
        offsets[i] = len(out)
        out += b"%d 0 obj\n" % i + objects[i] + b"\nendobj\n"
    xref = len(out)
    size = max(objects) + 1
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for i in range(1, size):
        out += b"%010d 00000 n \n" % offsets[i]
    out += b"trailer\n<< /Size %d /Root 1 0 R /Info 5 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
    return bytes(out)


# ---------------------------------------------------------------------------------------------
# Values that look measured: picked from a list by a hash of the part's name, so that they stay
# the same from run to run and differ from part to part.


def pick(name, salt, options):
    digest = hashlib.sha256((name + "/" + salt).encode("utf-8")).digest()
    return options[digest[0] % len(options)]


# ---------------------------------------------------------------------------------------------
# Pin sets: names in pin order. Functions of common names come from PIN_FUNCTIONS.

PIN_FUNCTIONS = {
    "GND": "Masse", "VSS": "Masse", "VEE": "negative Versorgung", "V-": "negative Versorgung",
    "VCC": "Versorgungsspannung", "VDD": "Versorgungsspannung", "V+": "positive Versorgung",
    "IN": "Eingang", "OUT": "Ausgang", "ADJ": "Einstellanschluss (Spannungsteiler)",
    "SDA": "I\u00b2C-Daten (offener Drain)", "SCL": "I\u00b2C-Takt", "SCK": "SPI-Takt",
    "MOSI": "SPI-Daten zum Baustein", "MISO": "SPI-Daten vom Baustein", "CS": "Bausteinauswahl, low aktiv",
    "NC": "nicht angeschlossen", "EN": "Freigabe, high aktiv", "A": "Anode", "K": "Kathode",
    "C": "Kollektor", "B": "Basis", "E": "Emitter", "G": "Gate", "D": "Drain", "S": "Source",
    "TXD": "serieller Ausgang", "RXD": "serieller Eingang", "FB": "R\u00fcckkopplung",
    "RESET": "R\u00fccksetzen, low aktiv", "NRST": "R\u00fccksetzen, low aktiv", "WP": "Schreibschutz", "VBAT": "Pufferbatterie",
    "CLK": "Takteingang", "OE": "Ausgangsfreigabe, low aktiv", "DIR": "Richtung",
    "MT1": "Hauptanschluss 1", "MT2": "Hauptanschluss 2", "REF": "Referenzeingang",
    "CANH": "CAN-Leitung high", "CANL": "CAN-Leitung low", "VREF": "Referenzspannungsausgang",
    "INT": "Interrupt-Ausgang, low aktiv", "DQ": "1-Draht-Daten", "DATA": "Datenleitung",
    "TRIG": "Triggereingang", "THR": "Schwelleneingang", "DIS": "Entladeanschluss",
    "CTRL": "Steuerspannung", "ECHO": "Echo-Ausgang", "COM": "gemeinsamer Anschluss der Freilaufdioden",
}

PINSETS = {
    "reg_adj": ["ADJ", "OUT", "IN"],
    "reg78": ["IN", "GND", "OUT"],
    "reg79": ["GND", "IN", "OUT"],
    "ldo3": ["GND/ADJ", "OUT", "IN"],
    "ldo5": ["IN", "GND", "EN", "BYP", "OUT"],
    "buck5": ["IN", "OUT", "GND", "FB", "ON/OFF"],
    "mc34063": ["SWC", "SWE", "TC", "GND", "CII", "VCC", "IPK", "DRC"],
    "shunt": ["REF", "A", "K"],
    "shunt2": ["K", "A"],
    "opamp1": ["OFFSET N1", "IN-", "IN+", "V-", "OFFSET N2", "OUT", "V+", "NC"],
    "opamp2": ["OUT1", "IN1-", "IN1+", "V-", "IN2+", "IN2-", "OUT2", "V+"],
    "opamp4": ["OUT1", "IN1-", "IN1+", "V+", "IN2+", "IN2-", "OUT2", "OUT3", "IN3-", "IN3+", "V-",
               "IN4+", "IN4-", "OUT4"],
    "sot_opamp": ["OUT", "V-", "IN+", "IN-", "V+"],
    "inamp": ["RG", "IN-", "IN+", "V-", "REF", "OUT", "V+", "RG"],
    "quad2": ["1A", "1B", "1Y", "2A", "2B", "2Y", "GND", "3Y", "3A", "3B", "4Y", "4A", "4B", "VCC"],
    "quad2n": ["1Y", "1A", "1B", "2Y", "2A", "2B", "GND", "3A", "3B", "3Y", "4A", "4B", "4Y", "VCC"],
    "cmos4": ["1A", "1B", "1Y", "2Y", "2A", "2B", "VSS", "3A", "3B", "3Y", "4Y", "4A", "4B", "VDD"],
    "hex1": ["1A", "1Y", "2A", "2Y", "3A", "3Y", "GND", "4Y", "4A", "5Y", "5A", "6Y", "6A", "VCC"],
    "dff2": ["1CLR", "1D", "1CLK", "1PRE", "1Q", "1/Q", "GND", "2/Q", "2Q", "2PRE", "2CLK", "2D", "2CLR",
             "VCC"],
    "hc595": ["QB", "QC", "QD", "QE", "QF", "QG", "QH", "GND", "QH'", "/SRCLR", "SRCLK", "RCLK", "/OE",
              "SER", "QA", "VCC"],
    "hc138": ["A", "B", "C", "/G2A", "/G2B", "G1", "/Y7", "GND", "/Y6", "/Y5", "/Y4", "/Y3", "/Y2",
              "/Y1", "/Y0", "VCC"],
    "hc164": ["A", "B", "QA", "QB", "QC", "QD", "GND", "CLK", "/CLR", "QE", "QF", "QG", "QH", "VCC"],
    "hc165": ["SH/LD", "CLK", "E", "F", "G", "H", "/QH", "GND", "QH", "SER", "A", "B", "C", "D", "CLKINH",
              "VCC"],
    "hc244": ["/1OE", "1A1", "2Y4", "1A2", "2Y3", "1A3", "2Y2", "1A4", "2Y1", "GND", "2A1", "1Y4", "2A2",
              "1Y3", "2A3", "1Y2", "2A4", "1Y1", "/2OE", "VCC"],
    "hc245": ["DIR", "A1", "A2", "A3", "A4", "A5", "A6", "A7", "A8", "GND", "B8", "B7", "B6", "B5", "B4",
              "B3", "B2", "B1", "/OE", "VCC"],
    "hc373": ["/OE", "1Q", "1D", "2D", "2Q", "3Q", "3D", "4D", "4Q", "GND", "LE", "5Q", "5D", "6D", "6Q",
              "7Q", "7D", "8D", "8Q", "VCC"],
    "mux8": ["Y4", "Y6", "Z", "Y7", "Y5", "/E", "VEE", "GND", "S2", "S1", "S0", "Y3", "Y0", "Y1", "Y2",
             "VCC"],
    "cd4017": ["Q5", "Q1", "Q0", "Q2", "Q6", "Q7", "Q3", "VSS", "Q8", "Q4", "Q9", "CO", "/CLKEN", "CLK",
               "MR", "VDD"],
    "cd4040": ["Q12", "Q6", "Q5", "Q7", "Q4", "Q3", "Q2", "VSS", "Q1", "CLK", "MR", "Q9", "Q8", "Q10",
               "Q11", "VDD"],
    "cd4060": ["Q12", "Q13", "Q14", "Q6", "Q5", "Q7", "Q4", "VSS", "PHI0", "/PHI0", "PHI1", "MR", "Q9",
               "Q8", "Q10", "VDD"],
    "cd4541": ["RTC", "CTC", "RS", "NC", "AR", "MR", "VSS", "Q", "Q/SE", "MODE", "NC", "A", "B", "VDD"],
    "tiny8": ["PB5/RESET", "PB3/XTAL1", "PB4/XTAL2", "GND", "PB0/MOSI/SDA", "PB1/MISO", "PB2/SCK/SCL",
              "VCC"],
    "pic8": ["VDD", "GP5/OSC1", "GP4/OSC2", "GP3/MCLR", "GP2/INT", "GP1/ICSPCLK", "GP0/ICSPDAT", "VSS"],
    "mega328": ["PC6/RESET", "PD0/RXD", "PD1/TXD", "PD2/INT0", "PD3/INT1", "PD4", "VCC", "GND",
                "PB6/XTAL1", "PB7/XTAL2", "PD5", "PD6", "PD7", "PB0", "PB1", "PB2/SS", "PB3/MOSI", "PB4/MISO",
                "PB5/SCK", "AVCC", "AREF", "GND", "PC0/ADC0", "PC1/ADC1", "PC2/ADC2", "PC3/ADC3",
                "PC4/ADC4/SDA", "PC5/ADC5/SCL"],
    "stm20": ["BOOT0", "PF0/OSC_IN", "PF1/OSC_OUT", "NRST", "VDDA", "PA0", "PA1", "PA2/TX", "PA3/RX",
              "PA4", "PA5/SCK", "PA6/MISO", "PA7/MOSI", "PB1", "VSS", "VDD", "PA9", "PA10", "PA13/SWDIO",
              "PA14/SWCLK"],
    "cbe": ["C", "B", "E"],
    "ebc": ["E", "B", "C"],
    "ecb": ["E", "C", "B"],
    "bce": ["B", "C", "E"],
    "bec": ["B", "E", "C"],
    "gds": ["G", "D", "S"],
    "sgd": ["S", "G", "D"],
    "gsd": ["G", "S", "D"],
    "triac": ["MT1", "MT2", "G"],
    "ak": ["A", "K"],
    "bav99": ["A1", "K2", "K1/A2"],
    "bat54c": ["A1", "A2", "K"],
    "bridge": ["~", "+", "~", "-"],
    "lm35": ["+VS", "VOUT", "GND"],
    "ds18b20": ["GND", "DQ", "VDD"],
    "dht": ["VDD", "DATA", "NC", "GND"],
    "bme": ["GND", "CSB", "SDI", "SCK", "SDO", "VDDIO", "GND", "VDD"],
    "i2c4": ["VCC", "GND", "SCL", "SDA"],
    "i2c8": ["SCL", "SDA", "ADDR", "INT", "GND", "VDD", "NC", "NC"],
    "lm75": ["SDA", "SCL", "OS", "GND", "A2", "A1", "A0", "VCC"],
    "max6675": ["GND", "T-", "T+", "VCC", "SCK", "/CS", "SO", "NC"],
    "acs712": ["IP+", "IP+", "IP-", "IP-", "GND", "FILTER", "VIOUT", "VCC"],
    "ina219": ["IN+", "IN-", "GND", "VS", "SCL", "SDA", "A0", "A1"],
    "sr04": ["VCC", "TRIG", "ECHO", "GND"],
    "ne555": ["GND", "TRIG", "OUT", "RESET", "CTRL", "THR", "DIS", "VCC"],
    "ne556": ["1DIS", "1THR", "1CTRL", "1RESET", "1OUT", "1TRIG", "GND", "2TRIG", "2OUT", "2RESET",
              "2CTRL", "2THR", "2DIS", "VCC"],
    "rtc8": ["X1", "X2", "VBAT", "GND", "SDA", "SCL", "SQW/OUT", "VCC"],
    "pcf8563": ["OSCI", "OSCO", "/INT", "VSS", "SDA", "SCL", "CLKOUT", "VDD"],
    "xtal": ["X1", "X2"],
    "osc4": ["EN", "GND", "OUT", "VDD"],
    "max232": ["C1+", "V+", "C1-", "C2+", "C2-", "V-", "T2OUT", "R2IN", "R2OUT", "T2IN", "T1IN", "R1OUT",
               "R1IN", "T1OUT", "GND", "VCC"],
    "rs485": ["RO", "/RE", "DE", "DI", "GND", "A", "B", "VCC"],
    "can8": ["TXD", "VSS", "VDD", "RXD", "VREF", "CANL", "CANH", "RS"],
    "mcp2515": ["TXCAN", "RXCAN", "CLKOUT", "/TX0RTS", "/TX1RTS", "/TX2RTS", "OSC2", "OSC1", "VSS",
                "/RX1BF", "/RX0BF", "/INT", "SCK", "SI", "SO", "/CS", "/RESET", "VDD"],
    "ch340": ["GND", "TXD", "RXD", "V3", "UD+", "UD-", "XI", "XO", "/CTS", "/DSR", "/RI", "/DCD", "/DTR",
              "/RTS", "R232", "VCC"],
    "pcf8574": ["A0", "A1", "A2", "P0", "P1", "P2", "P3", "VSS", "P4", "P5", "P6", "P7", "/INT", "SCL",
                "SDA", "VDD"],
    "uln7": ["1B", "2B", "3B", "4B", "5B", "6B", "7B", "E", "COM", "7C", "6C", "5C", "4C", "3C", "2C",
             "1C"],
    "uln8": ["1B", "2B", "3B", "4B", "5B", "6B", "7B", "8B", "GND", "COM", "8C", "7C", "6C", "5C", "4C",
             "3C", "2C", "1C"],
    "l293": ["1,2EN", "1A", "1Y", "GND", "GND", "2Y", "2A", "VCC2", "3,4EN", "3A", "3Y", "GND", "GND",
             "4Y", "4A", "VCC1"],
    "stepper": ["/EN", "M0", "M1", "M2", "/RST", "/SLP", "STEP", "DIR", "GND", "/FLT", "A2", "A1", "B1",
                "B2", "GND", "VMOT"],
    "ir2110": ["LO", "COM", "VCC", "NC", "VS", "VB", "HO", "NC", "VDD", "HIN", "SD", "LIN", "VSS", "NC"],
    "tc4427": ["NC", "INA", "GND", "INB", "OUTB", "VDD", "OUTA", "NC"],
    "opto4": ["A", "K", "E", "C"],
    "opto6": ["A", "K", "NC", "E", "C", "B"],
    "moc": ["A", "K", "NC", "MT2", "NC", "MT1"],
    "6n137": ["NC", "A", "K", "NC", "GND", "VO", "VE", "VCC"],
    "tsop": ["OUT", "GND", "VS"],
    "ws2812": ["VDD", "DOUT", "VSS", "DIN"],
    "eeprom8": ["A0", "A1", "A2", "GND", "SDA", "SCL", "WP", "VCC"],
    "flash8": ["/CS", "DO", "/WP", "GND", "DI", "CLK", "/HOLD", "VCC"],
    "sram8": ["/CS", "SO", "SIO2", "VSS", "SI", "SCK", "/HOLD", "VCC"],
    "uwire": ["CS", "CLK", "DI", "DO", "GND", "ORG", "NC", "VCC"],
    "mpu6050": ["CLKIN", "NC", "NC", "NC", "NC", "AUX_DA", "AUX_CL", "VLOGIC", "AD0", "REGOUT", "FSYNC",
                "INT", "VDD", "NC", "NC", "NC", "NC", "GND", "RESV", "CPOUT", "RESV", "RESV", "SCL", "SDA"],
    "adxl345": ["VDDIO", "GND", "RES", "GND", "GND", "VS", "CS", "INT1", "INT2", "NC", "RES", "SDO", "SDA",
                "SCL"],
    "hmc5883": ["SCL", "VDD", "NC", "S1", "NC", "NC", "NC", "SETP", "GND", "C1", "GND", "SETC", "VDDIO", "NC",
                "DRDY", "SDA"],
    "ds3231": ["32KHZ", "VCC", "/INT", "/RST", "NC", "NC", "NC", "NC", "NC", "NC", "NC", "NC", "GND", "VBAT",
               "SDA", "SCL"],
    "ft232": ["TXD", "/DTR", "/RTS", "VCCIO", "RXD", "/RI", "GND", "NC", "/DSR", "/DCD", "/CTS", "CBUS4",
              "CBUS2", "CBUS3", "USBDP", "USBDM", "3V3OUT", "GND", "/RESET", "VCC", "GND", "CBUS1", "CBUS0", "NC",
              "AGND", "TEST", "OSCI", "OSCO"],
    "cp2102": ["/DCD", "/RI", "GND", "D+", "D-", "VDD", "REGIN", "VBUS", "/RST", "NC", "/SUSPEND", "SUSPEND",
               "NC", "NC", "NC", "NC", "NC", "NC", "NC", "NC", "NC", "NC", "NC", "/CTS", "/RTS", "RXD", "TXD",
               "/DSR"],
    "pca9685": ["A0", "A1", "A2", "A3", "A4", "LED0", "LED1", "LED2", "LED3", "LED4", "LED5", "LED6", "LED7",
                "VSS", "LED8", "LED9", "LED10", "LED11", "LED12", "LED13", "LED14", "LED15", "/OE", "A5",
                "EXTCLK", "SCL", "SDA", "VDD"],
    "mcp23017": ["GPB0", "GPB1", "GPB2", "GPB3", "GPB4", "GPB5", "GPB6", "GPB7", "VDD", "VSS", "NC", "SCL",
                 "SDA", "NC", "A0", "A1", "A2", "/RESET", "INTB", "INTA", "GPA0", "GPA1", "GPA2", "GPA3", "GPA4",
                 "GPA5", "GPA6", "GPA7"],
    "ads1115": ["ADDR", "ALERT/RDY", "GND", "AIN0", "AIN1", "AIN2", "AIN3", "VDD", "SDA", "SCL"],
    "tb6612": ["AO1", "AO1", "PGND1", "PGND1", "AO2", "AO2", "BO2", "BO2", "PGND2", "PGND2", "BO1", "BO1", "VM",
               "VM", "PWMB", "BIN2", "BIN1", "GND", "STBY", "VCC", "AIN1", "AIN2", "PWMA", "VM"],
    "sram28": ["A14", "A12", "A7", "A6", "A5", "A4", "A3", "A2", "A1", "A0", "D0", "D1", "D2", "GND", "D3", "D4",
               "D5", "D6", "D7", "/CE", "A10", "/OE", "A11", "A9", "A8", "A13", "/WE", "VCC"],
    "eprom28": ["VPP", "A12", "A7", "A6", "A5", "A4", "A3", "A2", "A1", "A0", "O0", "O1", "O2", "GND", "O3", "O4",
                "O5", "O6", "O7", "/CE", "A10", "/OE", "A11", "A9", "A8", "A13", "A14", "VCC"],
}


def pins_of(pinset):
    if isinstance(pinset, int):
        return ["Kontakt %d" % (i + 1) for i in range(pinset)]
    kind = pinset.rstrip("0123456789")
    if kind in ("mcu", "pic", "gpio"):
        # A microcontroller with many pins: ports of 16 (8 for PIC) pins, or numbered GPIOs, with
        # supply pins in between.
        count = int(pinset[len(kind):])
        names, port, bit = [], 0, 0
        width = 8 if kind == "pic" else 16
        for i in range(count):
            if i % 12 == 11:
                names.append("VDD" if (i // 12) % 2 == 0 else "VSS")
                continue
            if kind == "gpio":
                names.append("GPIO%d" % (port * width + bit))
            else:
                names.append("%s%s%d" % ("R" if kind == "pic" else "P", "ABCDEFG"[port], bit))
            bit += 1
            if bit == width:
                port, bit = port + 1, 0
        names[0] = "VBAT" if count >= 48 else names[0]
        names[6] = "NRST"
        return names
    return PINSETS[pinset]


def pin_function(name, category):
    if name in PIN_FUNCTIONS:
        return PIN_FUNCTIONS[name]
    base = name.lstrip("/").rstrip("+-")
    if base in PIN_FUNCTIONS:
        return PIN_FUNCTIONS[base] + (", low aktiv" if name.startswith("/") and "low" not in PIN_FUNCTIONS[base] else "")
    if name.startswith("Kontakt"):
        return "Kontakt der Steckverbindung"
    if name.startswith("IN") and name.endswith("-"):
        return "invertierender Eingang"
    if name.startswith("IN") and name.endswith("+"):
        return "nicht invertierender Eingang"
    if name.startswith("OUT"):
        return "Ausgang"
    rules = [(r"LED\d+$", "PWM-Ausgang"), (r"AIN\d$", "Analogeingang"), (r"A\d+$", "Adresseingang"),
             (r"[DO]\d$", "Datenleitung"), (r"GPIO\d+$", "Ein-/Ausgang"), (r"(A|B)(IN|O)\d$", "Motorbr\u00fccke"),
             (r"PGND\d$", "Masse der Leistungsstufe"), (r"VM$", "Motorversorgung"), (r"PWM[AB]$", "PWM-Eingang")]
    for pattern, function in rules:
        if re.match(pattern, name):
            return function + " " + name
    parts = name.split("/")
    if (len(parts[0]) >= 3 and parts[0][0] in "PGR" and parts[0][1] in "ABCDEFGHP" and parts[0][2:].isdigit()) or \
            re.match(r"GP[AB]\d$", parts[0]):
        extra = [PIN_FUNCTIONS.get(x, x) for x in parts[1:]]
        return "Ein-/Ausgang " + parts[0] + ("; " + ", ".join(extra) if extra else "")
    if category == "logik":
        return "Ausgang" if base[-1:] in "YQ" or base[:1] in "QY" or "Q" in base else "Eingang"
    return "Anschluss " + name


# ---------------------------------------------------------------------------------------------
# The categories: folder, INI file, its encoding, the texts that all its parts share, and the
# parts. A part is (designation, description, package, pin set, [features], options) where
# options may give the datasheet's file name ("pdf"), its URL, or "noentry".


class Category:
    def __init__(self, folder, ini, kind, intro, uses, limits, characteristics, parts, encoding="utf-8",
                 temp="-40 \u00b0C bis 85 \u00b0C", keys=("Descr", "PDF", "pinout", "URL"), hints=None):
        self.folder, self.ini, self.kind, self.hints = folder, ini, kind, hints
        self.intro, self.uses, self.limits, self.characteristics = intro, uses, limits, characteristics
        self.parts, self.encoding, self.temp, self.keys = parts, encoding, temp, keys


def P(bauteil, descr, package, pinset, features, **options):
    return dict(bauteil=bauteil, descr=descr, package=package, pinset=pinset, features=features, **options)


HEAT_HINTS = [
    "Die Verlustleistung ergibt sich aus Strom und Spannungsabfall; ab etwa einem halben Watt "
    "braucht das Geh\u00e4use einen K\u00fchlk\u00f6rper oder eine gro\u00dfe Kupferfl\u00e4che auf der Platine.",
    "Beim Einl\u00f6ten die Anschl\u00fcsse nicht l\u00e4nger als 5 s bei 260 \u00b0C erhitzen und "
    "mindestens 2 mm Abstand zum Geh\u00e4use halten.",
]

REGLER = Category(
    "Spannungsregler", "datenblatt_k.ini", "regler",
    "{b}: {d}, Geh\u00e4use {p}. Der Baustein liefert eine stabile Ausgangsspannung aus einer "
    "h\u00f6heren, ungeregelten Eingangsspannung und schützt sich selbst gegen \u00dcberlast und "
    "\u00dcbertemperatur. F\u00fcr einen stabilen Betrieb gen\u00fcgen ein Eingangs- und ein "
    "Ausgangskondensator; Einzelheiten zeigt der Abschnitt Anwendungshinweise.",
    ["Versorgung von Logik und Mikrocontrollern", "Labornetzteile und Ladeger\u00e4te",
     "Nachregelung hinter Schaltreglern", "Batteriebetriebene Ger\u00e4te"],
    [("Eingangsspannung", "VI", "40", "V"), ("Verlustleistung", "PD", "intern begrenzt", "W"),
     ("Sperrschichttemperatur", "TJ", "150", "\u00b0C"), ("Lagertemperatur", "Tstg", "-65 bis 150", "\u00b0C")],
    [("Ausgangsspannungstoleranz", "IO = 10 mA, TJ = 25 \u00b0C", "-2", "", "2", "%"),
     ("Lastausregelung", "10 mA <= IO <= IMAX", "", ["0,1", "0,3", "0,5"], ["0,5", "1"], "%"),
     ("Netzausregelung", "VI = VO + 3 V bis 30 V", "", ["0,01", "0,02"], ["0,04", "0,07"], "%/V"),
     ("Ruhestrom", "IO = 0", "", ["50", "100", "5000"], ["120", "200", "8000"], "\u00b5A"),
     ("Dropout-Spannung", "IO = IMAX", "", ["0,3", "1,1", "1,7"], ["0,6", "1,3", "2,0"], "V"),
     ("Welligkeitsunterdr\u00fcckung", "f = 120 Hz", ["60", "62"], ["72", "80"], "", "dB")],
    [
        P("LM317", "Einstellbarer Spannungsregler 1,5 A", "TO-220", "reg_adj",
          ["Ausgangsspannung 1,25 V bis 37 V einstellbar", "Ausgangsstrom bis 1,5 A",
           "Zwei Widerst\u00e4nde setzen die Spannung", "Strombegrenzung und Abschaltung bei \u00dcbertemperatur"],
          url="https://example.invalid/lm317"),
        P("LM317L", "Einstellbarer Spannungsregler 100 mA", "TO-92", "reg_adj",
          ["Ausgangsspannung 1,25 V bis 37 V", "Ausgangsstrom bis 100 mA", "Kleines Geh\u00e4use TO-92"],
          pdf="lm317l.pdf"),
        P("LM337", "Einstellbarer negativer Spannungsregler 1,5 A", "TO-220", "reg_adj",
          ["Ausgangsspannung -1,25 V bis -37 V", "Gegenst\u00fcck zum LM317", "Ausgangsstrom bis 1,5 A"]),
        P("LM7805", "Festspannungsregler 5 V", "TO-220", "reg78",
          ["Ausgangsspannung 5 V, Toleranz 4 %", "Ausgangsstrom bis 1 A", "Eingang 7 V bis 25 V"], pdf="lm78xx.pdf"),
        P("LM7812", "Festspannungsregler 12 V", "TO-220", "reg78",
          ["Ausgangsspannung 12 V", "Ausgangsstrom bis 1 A", "Eingang 14,5 V bis 30 V"], pdf="lm78xx.pdf"),
        P("LM78L05", "Festspannungsregler 5 V, 100 mA", "TO-92", "reg78",
          ["Ausgangsspannung 5 V", "Ausgangsstrom bis 100 mA"]),
        P("LM7905", "Negativer Festspannungsregler -5 V", "TO-220", "reg79",
          ["Ausgangsspannung -5 V", "Ausgangsstrom bis 1 A"]),
        P("LM1117-3.3", "Low-Dropout-Regler 3,3 V", "SOT-223", "ldo3",
          ["Ausgangsspannung 3,3 V", "Dropout 1,2 V bei 800 mA", "Stabil mit 10 \u00b5F Tantal"], pdf="lm1117 3.3v.pdf"),
        P("AMS1117-5.0", "Low-Dropout-Regler 5 V, 1 A", "SOT-223", "ldo3",
          ["Ausgangsspannung 5 V", "Dropout 1,3 V bei 1 A"]),
        P("LP2950-3.3", "Low-Dropout-Regler 3,3 V, 100 mA, geringer Ruhestrom", "TO-92", "reg78",
          ["Ruhestrom 75 \u00b5A", "Dropout 380 mV bei 100 mA"]),
        P("LM2940-5.0", "Low-Dropout-Regler 5 V f\u00fcr Kfz-Bordnetz", "TO-220", "reg78",
          ["Verpolschutz bis -15 V", "Lastabwurfschutz bis 45 V", "Dropout 0,5 V bei 1 A"]),
        P("XC6206P332", "LDO 3,3 V, 200 mA, SOT-23", "SOT-23", "reg78",
          ["Ruhestrom 1 \u00b5A", "Dropout 250 mV bei 100 mA"]),
        P("MIC5219-3.3", "LDO 3,3 V, 500 mA, mit Freigabe", "SOT-23-5", "ldo5",
          ["Freigabeeingang", "Rauscharm mit Kondensator am BYP-Anschluss"]),
        P("LM2596-5.0", "Schaltregler abw\u00e4rts 5 V, 3 A", "TO-263-5", "buck5",
          ["Schaltfrequenz 150 kHz", "Ausgangsstrom bis 3 A", "Wirkungsgrad bis 80 %"], pdf="lm2596.pdf"),
        P("LM2596-ADJ", "Schaltregler abw\u00e4rts einstellbar, 3 A", "TO-263-5", "buck5",
          ["Ausgang 1,23 V bis 37 V", "Schaltfrequenz 150 kHz"], pdf="lm2596.pdf"),
        P("LM2576-12", "Schaltregler abw\u00e4rts 12 V, 3 A", "TO-220-5", "buck5",
          ["Schaltfrequenz 52 kHz", "Wenige externe Bauteile"]),
        P("MC34063A", "Schaltregler-Steuerbaustein auf-, abw\u00e4rts und invertierend", "DIP-8", "mc34063",
          ["Eingang 3 V bis 40 V", "Schalterstrom bis 1,5 A", "Frequenz bis 100 kHz"]),
        P("TL431", "Einstellbare Pr\u00e4zisions-Referenz 2,5 V bis 36 V", "TO-92", "shunt",
          ["Referenzspannung 2,495 V, Toleranz 0,5 %", "Kathodenstrom 1 mA bis 100 mA"]),
        P("LM4040-2.5", "Referenzdiode 2,5 V, Parallelregler", "SOT-23", "shunt2",
          ["Toleranz 0,1 %", "Temperaturkoeffizient 100 ppm/\u00b0C"]),
        P("REF3030", "Spannungsreferenz 3,0 V, 50 \u00b5A", "SOT-23", "reg78",
          ["Ruhestrom 50 \u00b5A", "Drift 50 ppm/\u00b0C"]),
    ],
)

OPV = Category(
    "Operationsverst\u00e4rker", "opv_k.ini", "opv",
    "{b}: {d}, Geh\u00e4use {p}. Eingangs- und Ausgangsstufe sind f\u00fcr kleine "
    "Signale und einen weiten Versorgungsbereich ausgelegt; die Verst\u00e4rker sind intern "
    "frequenzkompensiert und bei Verst\u00e4rkung 1 stabil.",
    ["Aktive Filter und Verst\u00e4rker f\u00fcr Sensorsignale", "Komparatoren und Schwellwertschalter",
     "Audio-Vorverst\u00e4rker", "Strom- und Spannungsmessung"],
    [("Versorgungsspannung", "VS", "\u00b118 oder 36", "V"), ("Differenzeingangsspannung", "VID", "\u00b130", "V"),
     ("Ausgangskurzschlussdauer", "", "unbegrenzt", ""), ("Sperrschichttemperatur", "TJ", "150", "\u00b0C")],
    [("Eingangsoffsetspannung", "VS = \u00b115 V, TA = 25 \u00b0C", "", ["0,5", "2", "3"], ["3", "5", "7"], "mV"),
     ("Eingangsruhestrom", "TA = 25 \u00b0C", "", ["0,03", "20", "45"], ["0,2", "150", "250"], "nA"),
     ("Leerlaufverst\u00e4rkung", "RL = 2 kOhm", ["25", "50"], ["100", "200"], "", "V/mV"),
     ("Verst\u00e4rkungs-Bandbreite-Produkt", "", "", ["0,7", "1", "3", "10"], "", "MHz"),
     ("Anstiegsrate", "Verst\u00e4rkung 1", "", ["0,3", "0,5", "13", "9"], "", "V/\u00b5s"),
     ("Gleichtaktunterdr\u00fcckung", "", ["65", "70"], ["85", "100"], "", "dB"),
     ("Versorgungsstrom je Verst\u00e4rker", "ohne Last", "", ["0,35", "0,7", "1,4"], ["1", "2"], "mA")],
    [
        P("LM358", "Zweifach-Operationsverst\u00e4rker f\u00fcr einfache Versorgung", "DIP-8, SOIC-8", "opamp2",
          ["Versorgung 3 V bis 32 V oder \u00b11,5 V bis \u00b116 V", "Eingangsbereich bis zur negativen Versorgung",
           "Geringer Versorgungsstrom 0,7 mA"]),
        P("LM324", "Vierfach-Operationsverst\u00e4rker f\u00fcr einfache Versorgung", "DIP-14, SOIC-14", "opamp4",
          ["Vier Verst\u00e4rker in einem Geh\u00e4use", "Versorgung 3 V bis 32 V"]),
        P("LM741", "Universal-Operationsverst\u00e4rker mit Offsetabgleich", "DIP-8", "opamp1",
          ["Offsetabgleich mit einem Trimmer", "Kurzschlussfest"]),
        P("TL071", "JFET-Operationsverst\u00e4rker, rauscharm", "DIP-8, SOIC-8", "opamp1",
          ["JFET-Eing\u00e4nge, Ruhestrom 65 pA", "Anstiegsrate 13 V/\u00b5s"], pdf="tl07x.pdf"),
        P("TL072", "Zweifach-JFET-Operationsverst\u00e4rker, rauscharm", "DIP-8, SOIC-8", "opamp2",
          ["Rauschen 18 nV je Wurzel Hz", "Geringer Klirrfaktor 0,003 %"], pdf="tl07x.pdf"),
        P("TL074", "Vierfach-JFET-Operationsverst\u00e4rker, rauscharm", "DIP-14, SOIC-14", "opamp4",
          ["Vier JFET-Verst\u00e4rker", "Anstiegsrate 13 V/\u00b5s"], pdf="tl07x.pdf"),
        P("NE5532", "Zweifach-Audio-Operationsverst\u00e4rker, rauscharm", "DIP-8, SOIC-8", "opamp2",
          ["Rauschen 5 nV je Wurzel Hz", "Treibt 600-Ohm-Lasten", "Bandbreite 10 MHz"]),
        P("NE5534", "Audio-Operationsverst\u00e4rker, rauscharm", "DIP-8", "opamp1",
          ["Rauschen 3,5 nV je Wurzel Hz", "Externe Kompensation f\u00fcr hohe Verst\u00e4rkung"]),
        P("OP07", "Pr\u00e4zisions-Operationsverst\u00e4rker, geringe Offsetspannung", "DIP-8, SOIC-8", "opamp1",
          ["Offsetspannung 75 \u00b5V", "Drift 1,3 \u00b5V/\u00b0C"]),
        P("MCP6002", "Zweifach-Operationsverst\u00e4rker Rail-to-Rail, 1 MHz", "DIP-8, SOIC-8", "opamp2",
          ["Versorgung 1,8 V bis 6 V", "Ein- und Ausgang Rail-to-Rail", "Ruhestrom 100 \u00b5A"]),
        P("MCP6004", "Vierfach-Operationsverst\u00e4rker Rail-to-Rail, 1 MHz", "DIP-14, SOIC-14", "opamp4",
          ["Versorgung 1,8 V bis 6 V", "Rail-to-Rail"]),
        P("LMV321", "Operationsverst\u00e4rker Rail-to-Rail, SOT-23-5", "SOT-23-5", "sot_opamp",
          ["Versorgung 2,7 V bis 5,5 V", "Kleinstes Geh\u00e4use"]),
        P("LMV358", "Zweifach-Operationsverst\u00e4rker Rail-to-Rail, 2,7 V", "SOIC-8, MSOP-8", "opamp2",
          ["Niedervolt-Version des LM358", "Ausgang Rail-to-Rail"]),
        P("OPA2134", "Zweifach-Audio-Operationsverst\u00e4rker, FET-Eingang", "DIP-8, SOIC-8", "opamp2",
          ["Klirrfaktor 0,00008 %", "Anstiegsrate 20 V/\u00b5s"]),
        P("LM833", "Zweifach-Audio-Operationsverst\u00e4rker", "DIP-8, SOIC-8", "opamp2",
          ["Rauschen 4,5 nV je Wurzel Hz", "Bandbreite 15 MHz"]),
        P("CA3140", "BiMOS-Operationsverst\u00e4rker mit MOSFET-Eingang", "DIP-8", "opamp1",
          ["Eingangsstrom 10 pA", "Eingang bis unter die negative Versorgung"]),
        P("LM393", "Zweifach-Komparator, offener Kollektor", "DIP-8, SOIC-8", "opamp2",
          ["Versorgung 2 V bis 36 V", "Ausgang mit offenem Kollektor"]),
        P("INA128", "Instrumentenverst\u00e4rker, Verst\u00e4rkung mit einem Widerstand", "DIP-8, SOIC-8", "inamp",
          ["Verst\u00e4rkung 1 bis 10000", "Gleichtaktunterdr\u00fcckung 120 dB"]),
    ],
)


def logic(bauteil, descr, pinset, features, **options):
    # The description reads as the object of "enthält" in the datasheet's text; the entry's
    # description is the same words with a capital first letter, or `entry` where an article
    # or an inflection stands in the way.
    entry = options.pop("entry", descr[0].upper() + descr[1:])
    return P(bauteil, entry, "DIP-%d, SOIC-%d, TSSOP-%d" % ((len(PINSETS[pinset]),) * 3),
             pinset, features, phrase=descr, **options)


LOGIK_HC = Category(
    "Logik/74HC", "logik_k.ini", "logik",
    "Der {b} enth\u00e4lt {d}. Die Bausteine der HC-Familie arbeiten mit 2 V bis 6 V, haben "
    "CMOS-Eing\u00e4nge mit Schutzdioden und symmetrische Ausg\u00e4nge, die 4 mA bei 4,5 V treiben; "
    "die Laufzeiten liegen bei wenigen Nanosekunden.",
    ["Verkn\u00fcpfungslogik und Adressdecodierung", "Erweiterung von Ein- und Ausg\u00e4ngen",
     "Pegelanpassung und Signalaufbereitung"],
    [("Versorgungsspannung", "VCC", "-0,5 bis 7", "V"), ("Eingangsklemmstrom", "IIK", "\u00b120", "mA"),
     ("Ausgangsstrom je Anschluss", "IO", "\u00b125", "mA"), ("Lagertemperatur", "Tstg", "-65 bis 150", "\u00b0C")],
    [("Eingangsspannung high", "VCC = 4,5 V", "3,15", "", "", "V"),
     ("Eingangsspannung low", "VCC = 4,5 V", "", "", "1,35", "V"),
     ("Ausgangsspannung high", "IOH = -4 mA", "3,98", "4,3", "", "V"),
     ("Ruhestrom", "VI = VCC oder GND", "", "", ["2", "4", "8"], "\u00b5A"),
     ("Laufzeit", "CL = 50 pF, VCC = 4,5 V", "", ["8", "11", "14", "16"], ["20", "25", "30"], "ns")],
    [
        logic("74HC00", "vier NAND-Gatter mit zwei Eing\u00e4ngen", "quad2", ["Vier unabh\u00e4ngige NAND-Gatter"]),
        logic("74HC02", "vier NOR-Gatter mit zwei Eing\u00e4ngen", "quad2n", ["Vier NOR-Gatter"]),
        logic("74HC04", "sechs Inverter", "hex1", ["Sechs Inverter"]),
        logic("74HC08", "vier AND-Gatter mit zwei Eing\u00e4ngen", "quad2", ["Vier AND-Gatter"]),
        logic("74HC14", "sechs invertierende Schmitt-Trigger", "hex1",
              ["Hysterese 0,9 V bei 4,5 V", "Formt langsame Flanken"]),
        logic("74HC32", "vier OR-Gatter mit zwei Eing\u00e4ngen", "quad2", ["Vier OR-Gatter"]),
        logic("74HC74", "zwei D-Flipflops mit Setzen und R\u00fccksetzen", "dff2",
              ["Positive Taktflanke", "Asynchrones Setzen und R\u00fccksetzen"]),
        logic("74HC86", "vier XOR-Gatter mit zwei Eing\u00e4ngen", "quad2", ["Vier Exklusiv-ODER-Gatter"]),
        logic("74HC138", "einen 3-zu-8-Decoder mit drei Freigabeeing\u00e4ngen", "hc138",
              ["Ausg\u00e4nge low aktiv", "Kaskadierbar \u00fcber die Freigaben"],
              entry="3-zu-8-Decoder mit drei Freigabeeing\u00e4ngen"),
        logic("74HC164", "ein 8-Bit-Schieberegister seriell rein, parallel raus", "hc164",
              ["Zwei Dateneing\u00e4nge mit UND-Verkn\u00fcpfung", "Asynchrones L\u00f6schen"],
              entry="8-Bit-Schieberegister seriell rein, parallel raus"),
        logic("74HC165", "ein 8-Bit-Schieberegister parallel rein, seriell raus", "hc165",
              ["Parallele Eing\u00e4nge mit Ladeimpuls", "Kaskadierbar"],
              entry="8-Bit-Schieberegister parallel rein, seriell raus"),
        logic("74HC244", "acht Puffer mit Tri-State-Ausg\u00e4ngen", "hc244", ["Zwei Gruppen zu vier Puffern"]),
        logic("74HC245", "acht bidirektionale Bustreiber mit Tri-State", "hc245", ["Richtung \u00fcber DIR"]),
        logic("74HC373", "acht transparente D-Latches mit Tri-State", "hc373", ["Latch-Freigabe LE"]),
        logic("74HC595", "ein 8-Bit-Schieberegister mit Ausgangslatch", "hc595",
              ["Seriell rein, parallel raus", "Ausgangslatch und Tri-State", "Kaskadierbar \u00fcber QH'"],
              entry="8-Bit-Schieberegister mit Ausgangslatch"),
        logic("74HC4051", "einen analogen 8-Kanal-Multiplexer", "mux8",
              ["Durchlasswiderstand 70 Ohm", "Auch f\u00fcr Wechselspannung mit VEE"],
              entry="Analoger 8-Kanal-Multiplexer"),
    ],
)

LOGIK_CD = Category(
    "Logik/CD4000", "cmos_k.ini", "logik",
    "{b}: {d}. Die Bausteine der 4000-Familie arbeiten mit 3 V bis 18 V und "
    "nehmen im Ruhezustand fast keinen Strom auf; sie sind langsamer als die HC-Familie und "
    "eignen sich f\u00fcr Batterie- und 12-V-Schaltungen.",
    ["Z\u00e4hler und Lauflichter", "Zeitgeber mit langen Perioden", "Steuerungen mit 12 V"],
    [("Versorgungsspannung", "VDD", "-0,5 bis 20", "V"), ("Eingangsstrom", "II", "\u00b110", "mA"),
     ("Verlustleistung", "PD", "500", "mW"), ("Lagertemperatur", "Tstg", "-65 bis 150", "\u00b0C")],
    [("Ruhestrom", "VDD = 15 V", "", "0,04", ["4", "16"], "\u00b5A"),
     ("Ausgangsstrom low", "VDD = 10 V, VO = 0,5 V", "1,3", "2,6", "", "mA"),
     ("Laufzeit", "VDD = 10 V, CL = 50 pF", "", ["45", "60", "90"], ["90", "120", "180"], "ns"),
     ("H\u00f6chste Taktfrequenz", "VDD = 10 V", "", ["8", "12", "16"], "", "MHz")],
    [
        P("CD4011", "Vier NAND-Gatter, CMOS 3 V bis 18 V", "DIP-14, SOIC-14", "cmos4", ["Vier NAND-Gatter"]),
        P("CD4017", "Dekadenz\u00e4hler mit zehn decodierten Ausg\u00e4ngen", "DIP-16, SOIC-16", "cd4017",
          ["F\u00fcr Lauflichter", "\u00dcbertrag alle zehn Takte"]),
        P("CD4040", "12-stufiger Bin\u00e4rz\u00e4hler", "DIP-16, SOIC-16", "cd4040", ["Teiler bis 4096"]),
        P("CD4051", "Analoger 8-Kanal-Multiplexer, CMOS", "DIP-16, SOIC-16", "mux8", ["Schaltet bis 15 V"]),
        P("CD4060", "14-stufiger Bin\u00e4rz\u00e4hler mit Oszillator", "DIP-16, SOIC-16", "cd4060",
          ["Oszillator mit RC oder Quarz", "Uhrenteiler f\u00fcr 32,768 kHz"]),
        P("CD4093", "Vier NAND-Schmitt-Trigger", "DIP-14, SOIC-14", "cmos4", ["Hysterese f\u00fcr verrauschte Signale"]),
        P("CD4541", "Programmierbarer Zeitgeber mit Oszillator", "DIP-14, SOIC-14", "cd4541",
          ["Teiler 2^8 bis 2^16", "Einmal- oder Dauerbetrieb"]),
    ],
)

MCU = Category(
    "Mikrocontroller", "mikrocontroller_k.ini", "mcu",
    "{b}: {d}, Geh\u00e4use {p}. Kern, Speicher, Taktquelle und Peripherie sitzen "
    "auf einem Chip; programmiert wird er \u00fcber die Programmierschnittstelle oder einen "
    "Bootloader. Die Anschl\u00fcsse sind mehrfach belegt, die Zuordnung w\u00e4hlt die Firmware.",
    ["Steuerungen und Regelungen", "Messger\u00e4te und Datenlogger", "Bedienteile und Anzeigen",
     "Vernetzte Sensoren"],
    [("Versorgungsspannung", "VDD", "-0,3 bis 4,0 oder 6,0", "V"), ("Spannung an Ein-/Ausg\u00e4ngen", "VIO",
                                                                    "-0,3 bis VDD + 0,3", "V"),
     ("Strom je Anschluss", "IIO", "\u00b125 oder \u00b140", "mA"), ("Sperrschichttemperatur", "TJ", "125", "\u00b0C")],
    [("Taktfrequenz", "intern oder Quarz", "0", "", ["16", "20", "48", "72", "133", "240"], "MHz"),
     ("Betriebsstrom", "h\u00f6chster Takt, alle Peripherie aus", "", ["0,2", "5", "10", "36"], ["1", "12", "20", "50"], "mA"),
     ("Ruhestrom", "Tiefschlaf, Uhr an", "", ["0,1", "1,2", "5"], ["2", "10"], "\u00b5A"),
     ("Flash-Schreibzyklen", "TA = 25 \u00b0C", "10000", "100000", "", "Zyklen"),
     ("ADC-Aufl\u00f6sung", "", "", ["10", "12"], "", "Bit")],
    [
        P("ATmega328P", "8-Bit-Mikrocontroller, 32 KB Flash, 20 MHz", "DIP-28, TQFP-32", "mega328",
          ["32 KB Flash, 2 KB SRAM, 1 KB EEPROM", "23 Ein-/Ausg\u00e4nge, 6 ADC-Kan\u00e4le mit 10 Bit",
           "USART, SPI, I\u00b2C", "1,8 V bis 5,5 V"], pdf="ATmega328P Datenblatt.pdf"),
        P("ATmega2560", "8-Bit-Mikrocontroller, 256 KB Flash, 100 Anschl\u00fcsse", "TQFP-100", "mcu100",
          ["256 KB Flash, 8 KB SRAM", "86 Ein-/Ausg\u00e4nge", "Vier USART"]),
        P("ATtiny85", "8-Bit-Mikrocontroller, 8 KB Flash, 8 Anschl\u00fcsse", "DIP-8, SOIC-8", "tiny8",
          ["8 KB Flash, 512 Byte SRAM", "Interner Oszillator 8 MHz", "USI f\u00fcr SPI und I\u00b2C"]),
        P("ATtiny13A", "8-Bit-Mikrocontroller, 1 KB Flash", "DIP-8, SOIC-8", "tiny8",
          ["1 KB Flash, 64 Byte SRAM", "Interner Oszillator 9,6 MHz"]),
        P("PIC12F675", "8-Bit-Mikrocontroller, 1,75 KB Flash, ADC", "DIP-8, SOIC-8", "pic8",
          ["Vier ADC-Kan\u00e4le mit 10 Bit", "Analogkomparator"]),
        P("PIC16F877A", "8-Bit-Mikrocontroller, 14 KB Flash, 40 Anschl\u00fcsse", "DIP-40", "pic40",
          ["33 Ein-/Ausg\u00e4nge", "Acht ADC-Kan\u00e4le", "Zwei PWM-Module"]),
        P("PIC18F4550", "8-Bit-Mikrocontroller mit USB, 32 KB Flash", "DIP-40, TQFP-44", "pic40",
          ["USB 2.0 Full Speed", "13 ADC-Kan\u00e4le"]),
        P("STM32F103C8T6", "32-Bit-Mikrocontroller, 72 MHz, 64 KB Flash", "LQFP-48", "mcu48",
          ["Kern mit 72 MHz", "64 KB Flash, 20 KB SRAM", "USB, CAN, drei USART", "Zwei ADC mit 12 Bit"],
          pdf="STM32F103 \u00dcbersicht.pdf"),
        P("STM32F030F4P6", "32-Bit-Mikrocontroller, 48 MHz, 16 KB Flash, 20 Anschl\u00fcsse", "TSSOP-20", "stm20",
          ["16 KB Flash, 4 KB SRAM", "ADC mit 12 Bit"]),
        P("STM32G031K8", "32-Bit-Mikrocontroller, 64 MHz, 64 KB Flash", "LQFP-32", "mcu32",
          ["Sparsamer Kern, 100 \u00b5A/MHz", "Zwei USART, zwei I\u00b2C"]),
        P("RP2040", "Zweikern-Mikrocontroller, 133 MHz, 264 KB SRAM", "QFN-56", "gpio56",
          ["Zwei Kerne mit 133 MHz", "Programmierbare Ein-/Ausg\u00e4nge", "Externer QSPI-Flash"]),
        P("ESP32-WROOM-32", "WLAN- und Bluetooth-Modul mit Zweikern-Prozessor", "Modul 38", "gpio38",
          ["WLAN 802.11 b/g/n", "Bluetooth 4.2 und BLE", "4 MB Flash"]),
        P("ESP8266EX", "WLAN-Mikrocontroller, 80 MHz", "QFN-32", "gpio32", ["WLAN 802.11 b/g/n", "Externer Flash"]),
        P("MSP430G2553", "16-Bit-Mikrocontroller, sehr sparsam, 16 KB Flash", "DIP-20, TSSOP-20", "stm20",
          ["Ruhestrom 0,5 \u00b5A", "Kapazitive Touch-Eing\u00e4nge"]),
        P("CH32V003", "32-Bit-Mikrocontroller RISC-V, 48 MHz, 16 KB Flash", "TSSOP-20", "stm20",
          ["RISC-V-Kern", "Eindraht-Programmierschnittstelle"]),
    ],
)

TRANS = Category(
    "Transistoren", "transistoren_k.ini", "bjt",
    "{b}: {d}, Geh\u00e4use {p}. Der Baustein eignet sich zum Schalten und Verst\u00e4rken; die "
    "Stromverst\u00e4rkung ist in Gruppen eingeteilt, die der Buchstabe hinter der Bezeichnung nennt.",
    ["Schaltstufen f\u00fcr Relais und LEDs", "Kleinsignalverst\u00e4rker", "Treiber an Logikausg\u00e4ngen"],
    [("Kollektor-Emitter-Spannung", "VCEO", "45 bis 100", "V"), ("Kollektorstrom", "IC", "0,1 bis 5", "A"),
     ("Verlustleistung", "Ptot", "0,5 bis 65", "W"), ("Sperrschichttemperatur", "TJ", "150", "\u00b0C")],
    [("Stromverst\u00e4rkung", "VCE = 5 V, IC = 2 mA", ["110", "100", "40"], ["200", "290"], ["450", "800"], ""),
     ("Kollektor-Emitter-S\u00e4ttigungsspannung", "IC = 100 mA, IB = 5 mA", "", ["0,09", "0,2"], ["0,25", "0,6"], "V"),
     ("Transitfrequenz", "IC = 10 mA", "", ["100", "150", "300"], "", "MHz"),
     ("Kollektor-Reststrom", "VCB = 30 V", "", "", ["15", "50"], "nA")],
    [
        P("BC547", "NPN-Kleinsignaltransistor 45 V, 100 mA", "TO-92", "cbe",
          ["Gruppen A, B, C", "Komplement\u00e4r zum BC557"], pdf="BC547 (NPN).pdf"),
        P("BC548", "NPN-Kleinsignaltransistor 30 V, 100 mA", "TO-92", "cbe", ["Gruppen A, B, C"],
          pdf="BC547 (NPN).pdf"),
        P("BC557", "PNP-Kleinsignaltransistor 45 V, 100 mA", "TO-92", "cbe", ["Komplement\u00e4r zum BC547"]),
        P("BC337", "NPN-Transistor 45 V, 800 mA", "TO-92", "cbe", ["Kollektorstrom bis 800 mA"]),
        P("BC327", "PNP-Transistor 45 V, 800 mA", "TO-92", "cbe", ["Komplement\u00e4r zum BC337"]),
        P("2N3904", "NPN-Schalttransistor 40 V, 200 mA", "TO-92", "ebc", ["Schnelles Schalten"]),
        P("2N3906", "PNP-Schalttransistor 40 V, 200 mA", "TO-92", "ebc", ["Komplement\u00e4r zum 2N3904"]),
        P("2N2222A", "NPN-Schalttransistor 40 V, 600 mA", "TO-18", "ebc", ["Metallgeh\u00e4use TO-18"]),
        P("MMBT3904", "NPN-Schalttransistor 40 V, SMD", "SOT-23", "bec", ["SMD-Version des 2N3904"]),
        P("BD139", "NPN-Leistungstransistor 80 V, 1,5 A", "TO-126", "ecb", ["Verlustleistung 12,5 W"]),
        P("BD140", "PNP-Leistungstransistor 80 V, 1,5 A", "TO-126", "ecb", ["Komplement\u00e4r zum BD139"]),
        P("TIP120", "NPN-Darlington-Transistor 60 V, 5 A", "TO-220", "bce",
          ["Stromverst\u00e4rkung 1000", "Freilaufdiode eingebaut"]),
        P("TIP31C", "NPN-Leistungstransistor 100 V, 3 A", "TO-220", "bce", ["Verlustleistung 40 W"]),
        P("2N3055", "NPN-Leistungstransistor 60 V, 15 A", "TO-3", "bce", ["Metallgeh\u00e4use TO-3", "115 W"]),
        P("S8050", "NPN-Transistor 25 V, 500 mA", "TO-92", "ebc", ["G\u00fcnstiger Universaltyp"]),
    ],
    hints=HEAT_HINTS,
)

LEISTUNG = Category(
    "Leistungshalbleiter", "leistung_k.ini", "mosfet",
    "{b}: {d}, Geh\u00e4use {p}. Der niedrige Durchlasswiderstand h\u00e4lt die "
    "Verluste klein; die Gate-Ladung bestimmt, wie schnell ein Treiber ihn schalten kann.",
    ["Motor- und Lampensteuerungen", "Schaltnetzteile und Wandler", "Verpolschutz und Lastschalter"],
    [("Drain-Source-Spannung", "VDS", "20 bis 100", "V"), ("Gate-Source-Spannung", "VGS", "\u00b120", "V"),
     ("Drainstrom", "ID", "siehe Merkmale", "A"), ("Sperrschichttemperatur", "TJ", "175", "\u00b0C")],
    [("Durchlasswiderstand", "VGS = 10 V", "", ["8", "17,5", "44"], ["10", "22", "77"], "mOhm"),
     ("Gate-Schwellspannung", "ID = 250 \u00b5A", ["1", "2"], "", ["2,5", "4"], "V"),
     ("Gate-Ladung", "VGS = 10 V", "", ["6", "48", "71"], ["10", "94", "110"], "nC"),
     ("Sperrverz\u00f6gerung der Body-Diode", "IF = ID", "", ["50", "115"], ["170"], "ns")],
    [
        P("IRF540N", "N-Kanal-MOSFET 100 V, 33 A", "TO-220", "gds", ["RDS(on) 44 mOhm", "Schnelles Schalten"]),
        P("IRF9540N", "P-Kanal-MOSFET -100 V, -23 A", "TO-220", "gds", ["RDS(on) 117 mOhm"]),
        P("IRFZ44N", "N-Kanal-MOSFET 55 V, 49 A", "TO-220", "gds", ["RDS(on) 17,5 mOhm"]),
        P("IRLZ44N", "N-Kanal-MOSFET 55 V, 47 A, Logikpegel", "TO-220", "gds",
          ["Voll durchgesteuert bei 5 V am Gate", "RDS(on) 22 mOhm"]),
        P("IRF3205", "N-Kanal-MOSFET 55 V, 110 A", "TO-220", "gds", ["RDS(on) 8 mOhm"]),
        P("2N7000", "N-Kanal-Kleinsignal-MOSFET 60 V, 200 mA", "TO-92", "sgd", ["F\u00fcr Pegelwandler"]),
        P("BS170", "N-Kanal-Kleinsignal-MOSFET 60 V, 500 mA", "TO-92", "sgd", ["Schaltet Logikpegel"]),
        P("BSS138", "N-Kanal-MOSFET 50 V, 200 mA, SMD", "SOT-23", "gsd", ["I\u00b2C-Pegelwandler"]),
        P("AO3400", "N-Kanal-MOSFET 30 V, 5,7 A, SMD", "SOT-23", "gsd", ["RDS(on) 28 mOhm bei 4,5 V"]),
        P("IRLML6402", "P-Kanal-MOSFET -20 V, -3,7 A, SMD", "SOT-23", "gsd", ["Lastschalter f\u00fcr Batterien"]),
        P("BT136-600", "Triac 600 V, 4 A", "TO-220", "triac", ["Z\u00fcndstrom 35 mA", "Vier Quadranten"]),
        P("BT139-600", "Triac 600 V, 16 A", "TO-220", "triac", ["Z\u00fcndstrom 35 mA"]),
    ],
    hints=HEAT_HINTS,
)

DIODEN = Category(
    "Dioden", "dioden_k.ini", "diode",
    "{b}: {d}, Geh\u00e4use {p}. Der Ring auf dem Geh\u00e4use markiert die Kathode.",
    ["Gleichrichtung und Verpolschutz", "Freilaufdioden an Relais und Motoren",
     "Spannungsbegrenzung und \u00dcberspannungsschutz"],
    [("Periodische Spitzensperrspannung", "VRRM", "siehe Merkmale", "V"),
     ("Mittlerer Durchlassstrom", "IF(AV)", "siehe Merkmale", "A"),
     ("Sto\u00dfstrom 10 ms", "IFSM", "2 bis 150", "A"), ("Sperrschichttemperatur", "TJ", "150", "\u00b0C")],
    [("Durchlassspannung", "IF = Nennstrom", "", ["0,45", "0,72", "0,95"], ["0,55", "1,0", "1,1"], "V"),
     ("Sperrstrom", "VR = VRRM", "", ["0,025", "0,5", "5"], ["1", "10", "50"], "\u00b5A"),
     ("Sperrverz\u00f6gerungszeit", "IF = 10 mA", "", ["4", "50", "2000"], ["8", "75", "3000"], "ns"),
     ("Sperrschichtkapazit\u00e4t", "VR = 4 V", "", ["2", "15", "110"], "", "pF")],
    [
        P("1N4148", "Schaltdiode 100 V, 200 mA", "DO-35", "ak", ["Sperrverz\u00f6gerung 4 ns"]),
        P("1N4007", "Gleichrichterdiode 1000 V, 1 A", "DO-41", "ak", ["Universeller Gleichrichter"],
          pdf="1n4001-1n4007.pdf"),
        P("1N4001", "Gleichrichterdiode 50 V, 1 A", "DO-41", "ak", ["Kleinste Sperrspannung der Reihe"],
          pdf="1n4001-1n4007.pdf"),
        P("1N5819", "Schottky-Diode 40 V, 1 A", "DO-41", "ak", ["Durchlassspannung 0,6 V bei 1 A"]),
        P("1N5822", "Schottky-Diode 40 V, 3 A", "DO-201AD", "ak", ["F\u00fcr Schaltregler"]),
        P("SS34", "Schottky-Diode 40 V, 3 A, SMD", "SMA", "ak", ["SMD-Geh\u00e4use SMA"]),
        P("UF4007", "Ultraschnelle Gleichrichterdiode 1000 V, 1 A", "DO-41", "ak", ["Sperrverz\u00f6gerung 75 ns"]),
        P("BAT54C", "Zwei Schottky-Dioden, gemeinsame Kathode", "SOT-23", "bat54c", ["30 V, 200 mA"]),
        P("BAV99", "Zwei Schaltdioden in Reihe, SMD", "SOT-23", "bav99", ["Schutz von Eing\u00e4ngen"]),
        P("BAT85", "Schottky-Kleinsignaldiode 30 V, 200 mA", "DO-34", "ak", ["Glasgeh\u00e4use"]),
        P("BZX55C5V1", "Z-Diode 5,1 V, 0,5 W", "DO-35", "ak", ["Toleranz 5 %"], pdf="bzx55 reihe.pdf"),
        P("BZX55C3V3", "Z-Diode 3,3 V, 0,5 W", "DO-35", "ak", ["Toleranz 5 %"], pdf="bzx55 reihe.pdf"),
        P("1N4733A", "Z-Diode 5,1 V, 1 W", "DO-41", "ak", ["Toleranz 5 %"]),
        P("P6KE6.8A", "Suppressordiode 6,8 V, 600 W", "DO-15", "ak", ["Spitzenleistung 600 W f\u00fcr 1 ms"]),
        P("B40C1500", "Br\u00fcckengleichrichter 40 V, 1,5 A", "WOB", "bridge", ["Rundgeh\u00e4use mit vier Dr\u00e4hten"]),
    ],
    keys=("descr", "pdf", "pinout", "url"),
    hints=HEAT_HINTS,
)

SENSOREN = Category(
    "Sensoren", "sensoren_k.ini", "sensor",
    "{b}: {d}, Geh\u00e4use {p}. Der Baustein liefert Messwerte, die bereits kalibriert sind; "
    "digitale Typen melden sie \u00fcber den Bus, analoge als Spannung am Ausgang.",
    ["Wetterstationen und Raumklima", "Lage- und Bewegungserkennung", "\u00dcberwachung von Str\u00f6men und "
     "Temperaturen"],
    [("Versorgungsspannung", "VDD", "-0,3 bis 6", "V"), ("Spannung an den Anschl\u00fcssen", "VIO",
                                                          "-0,3 bis VDD + 0,3", "V"),
     ("ESD-Festigkeit", "HBM", "2", "kV"), ("Lagertemperatur", "Tstg", "-45 bis 125", "\u00b0C")],
    [("Versorgungsspannung", "", ["1,7", "2,7", "3"], ["3,3", "5"], ["3,6", "5,5"], "V"),
     ("Messgenauigkeit", "25 \u00b0C", "", ["\u00b10,2", "\u00b10,5", "\u00b11"], ["\u00b11", "\u00b12"], "%"),
     ("Stromaufnahme", "eine Messung je Sekunde", "", ["3,6", "60", "500"], ["10", "100", "1500"], "\u00b5A"),
     ("Messzeit", "h\u00f6chste Aufl\u00f6sung", "", ["5", "40", "750"], ["10", "100", "800"], "ms")],
    [
        P("LM35", "Temperatursensor analog 10 mV/\u00b0C", "TO-92", "lm35",
          ["Ausgang 10 mV je Grad Celsius", "Genauigkeit 0,5 \u00b0C bei 25 \u00b0C", "Kein Abgleich n\u00f6tig"]),
        P("TMP36", "Temperatursensor analog, -40 \u00b0C bis 125 \u00b0C", "TO-92", "lm35",
          ["500 mV bei 0 \u00b0C", "Versorgung ab 2,7 V"]),
        P("LM75", "Digitaler Temperatursensor mit I\u00b2C und Thermostat", "SOIC-8", "lm75",
          ["Aufl\u00f6sung 0,5 \u00b0C", "Thermostatausgang OS"]),
        P("DS18B20", "Digitaler Temperaturf\u00fchler, 1-Draht-Bus", "TO-92", "ds18b20",
          ["Genauigkeit 0,5 \u00b0C", "Eigene 64-Bit-Adresse", "Versorgung \u00fcber die Datenleitung m\u00f6glich"]),
        P("DHT22", "Feuchte- und Temperaturf\u00fchler, Eindraht-Ausgang", "Modul 4", "dht",
          ["Feuchte 0 % bis 100 %", "Eine Messung alle zwei Sekunden"]),
        P("BME280", "Luftdruck-, Feuchte- und Temperatursensor, Geh\u00e4use LGA", "LGA-8", "bme",
          ["Druck 300 hPa bis 1100 hPa", "I\u00b2C und SPI", "Stromaufnahme 3,6 \u00b5A"]),
        P("BMP180", "Luftdrucksensor mit I\u00b2C", "LGA-7", "i2c4", ["Aufl\u00f6sung 0,03 hPa"]),
        P("SHT31", "Feuchte- und Temperaturf\u00fchler mit I\u00b2C, hohe Genauigkeit", "DFN-8", "i2c8",
          ["Feuchte \u00b12 %", "Temperatur \u00b10,3 \u00b0C"]),
        P("MPU-6050", "Beschleunigungs- und Drehratensensor, sechs Achsen", "QFN-24", "mpu6050",
          ["Drei Achsen Beschleunigung, drei Achsen Drehrate", "Digitaler Bewegungsprozessor"]),
        P("ADXL345", "Beschleunigungssensor drei Achsen, digital", "LGA-14", "adxl345",
          ["Messbereich bis \u00b116 g", "I\u00b2C und SPI"]),
        P("HMC5883L", "Magnetfeldsensor drei Achsen, Kompass", "LCC-16", "hmc5883", ["Aufl\u00f6sung 2 Milligau\u00df"]),
        P("TSL2561", "Lichtsensor mit I\u00b2C, zwei Fotodioden", "TMB-6", "i2c4", ["Dynamikbereich 1:1000000"]),
        P("HC-SR04", "Ultraschall-Entfernungsmesser 2 cm bis 4 m", "Modul 4", "sr04",
          ["Aufl\u00f6sung 3 mm", "Triggerimpuls 10 \u00b5s"]),
        P("MAX6675", "Thermoelement-Wandler Typ K mit SPI", "SOIC-8", "max6675",
          ["0 \u00b0C bis 1024 \u00b0C", "Aufl\u00f6sung 0,25 \u00b0C", "Vergleichsstelle eingebaut"]),
        P("ACS712-05B", "Hall-Stromsensor \u00b15 A, galvanisch getrennt", "SOIC-8", "acs712",
          ["185 mV je Ampere", "Isolation 2,1 kV"]),
        P("INA219", "Strom- und Leistungsmesser mit I\u00b2C, 26 V", "SOT-23-8", "ina219",
          ["Messwiderstand extern", "Gleichtaktbereich 0 V bis 26 V"]),
    ],
    encoding="cp1252",
)

STECKER = Category(
    "Steckverbinder", "datenblatt_k.ini", "stecker",
    "{b}: {d}. Die Kontakte sind verzinnt oder vergoldet; die Nennwerte gelten f\u00fcr "
    "die angegebene Steckzyklenzahl und eine Umgebungstemperatur von 25 \u00b0C.",
    ["Verbindungen zwischen Platinen", "Anschluss von Sensoren und Anzeigen", "Stromversorgung von Baugruppen"],
    [("Bemessungsspannung", "", "30 bis 250", "V"), ("Bemessungsstrom je Kontakt", "", "1 bis 10", "A"),
     ("Betriebstemperatur", "", "-40 bis 105", "\u00b0C"), ("L\u00f6ttemperatur 5 s", "", "260", "\u00b0C")],
    [("Kontaktwiderstand", "", "", ["5", "10", "20"], ["20", "30"], "mOhm"),
     ("Isolationswiderstand", "500 V DC", "1000", "", "", "MOhm"),
     ("Steckzyklen", "", ["30", "100", "500"], "", "", ""),
     ("Steckkraft je Kontakt", "", "", ["1", "2,5"], ["3", "5"], "N")],
    [
        P("PLS-1x40", "Stiftleiste einreihig, Raster 2,54 mm, 40-polig", "THT 40", 40, ["Abbrechbar"],
          pdf="Stiftleiste 2,54 mm.pdf"),
        P("PLD-2x20", "Stiftleiste zweireihig, Raster 2,54 mm, 40-polig", "THT 2x20", 40, ["Abbrechbar"],
          pdf="Stiftleiste 2,54 mm.pdf"),
        P("BL-1x20", "Buchsenleiste einreihig, Raster 2,54 mm, 20-polig", "THT 20", 20, ["Gedrehte Kontakte"]),
        P("XH-2A", "Platinenstecker Raster 2,5 mm, 2-polig, verriegelnd", "THT 2", 2,
          ["F\u00fcr Akkus und L\u00fcfter", "3 A je Kontakt"], pdf="xh-reihe.pdf"),
        P("XH-4A", "Platinenstecker Raster 2,5 mm, 4-polig, verriegelnd", "THT 4", 4, ["3 A je Kontakt"],
          pdf="xh-reihe.pdf"),
        P("PH-2A", "Platinenstecker Raster 2,0 mm, 2-polig", "THT 2", 2, ["2 A je Kontakt"]),
        P("KK254-3", "Steckverbinder Raster 2,54 mm mit Reibverriegelung, 3-polig", "THT 3", 3, ["2,5 A"]),
        P("USB-C-16P", "USB-C-Buchse, 16 Kontakte, SMD", "SMD 16", 16, ["USB 2.0", "Bis 5 A Ladestrom"]),
        P("USB-MINI-B5", "Mini-USB-Buchse Typ B, 5-polig", "SMD 5", 5, ["Mit Befestigungslaschen"]),
        P("DSUB-9F", "D-Sub-Buchse 9-polig, gewinkelt", "THT 9", 9, ["Mit Schraubbolzen"]),
        P("RJ45-8P8C", "RJ45-Buchse mit \u00dcbertrager und LEDs", "THT 12", 12, ["10/100 Mbit/s"]),
        P("DC-005", "Hohlbuchse 5,5 mm x 2,1 mm", "THT 3", 3, ["Schaltkontakt", "Bis 5 A"]),
        P("KF301-2P", "Schraubklemme Raster 5,08 mm, 2-polig", "THT 2", 2, ["Anreihbar", "16 A"]),
        P("IDC-10", "Wannenstecker 10-polig, Raster 2,54 mm", "THT 2x5", 10, ["Mit Verpolschutz"]),
    ],
    hints=["Beim L\u00f6ten das Gegenst\u00fcck gesteckt lassen, damit die Kontakte im Raster bleiben; "
           "verriegelnde Stecker erst nach dem Abk\u00fchlen ziehen.",
           "Der Bemessungsstrom gilt je Kontakt bei 25 \u00b0C; bei vielen belasteten Kontakten und "
           "h\u00f6herer Temperatur sinkt er, die Kurven der Reihe nennen den Abschlag."],
)

TIMER = Category(
    "Timer", "timer_k.ini", "timer",
    "{b}: {d}, Geh\u00e4use {p}. Frequenz, Impulsdauer oder Uhrzeit werden von einem "
    "externen RC-Glied oder einem Quarz bestimmt.",
    ["Taktgeber und Blinkschaltungen", "Verz\u00f6gerungen und Impulsformung", "Uhren und Zeitstempel"],
    [("Versorgungsspannung", "VCC", "-0,3 bis 18", "V"), ("Ausgangsstrom", "IO", "\u00b1200", "mA"),
     ("Verlustleistung", "PD", "600", "mW"), ("Lagertemperatur", "Tstg", "-65 bis 150", "\u00b0C")],
    [("Versorgungsspannung", "", ["1,8", "2", "4,5"], "", ["5,5", "16"], "V"),
     ("Versorgungsstrom", "ohne Last", "", ["0,06", "3"], ["0,25", "6"], "mA"),
     ("Zeitfehler", "RA, RB, C fest", "", ["0,5", "1"], ["2", "3"], "%"),
     ("Frequenzabweichung", "25 \u00b0C", "", ["\u00b12", "\u00b120"], ["\u00b150"], "ppm")],
    [
        P("NE556", "Doppelter Zeitgeber", "DIP-14, SOIC-14", "ne556", ["Zwei 555 in einem Geh\u00e4use"]),
        P("ICM7555", "CMOS-Zeitgeber, 555-kompatibel", "DIP-8, SOIC-8", "ne555",
          ["Versorgung ab 2 V", "Stromaufnahme 60 \u00b5A"]),
        P("TLC555", "CMOS-Zeitgeber bis 2 MHz", "DIP-8, SOIC-8", "ne555", ["Stromaufnahme 170 \u00b5A"]),
        P("DS1307", "Echtzeituhr mit I\u00b2C und 56 Byte RAM", "DIP-8, SOIC-8", "rtc8",
          ["Uhrenquarz 32,768 kHz extern", "Umschaltung auf Pufferbatterie"]),
        P("DS3231", "Genaue Echtzeituhr mit I\u00b2C und eingebautem Quarz", "SOIC-16", "ds3231",
          ["\u00b12 ppm von 0 \u00b0C bis 40 \u00b0C", "Zwei Weckzeiten"]),
        P("PCF8563", "Echtzeituhr mit I\u00b2C, sehr sparsam", "SOIC-8", "pcf8563", ["Stromaufnahme 0,25 \u00b5A"]),
        P("Q-16.000-HC49S", "Quarz 16 MHz, HC-49/S", "HC-49/S", "xtal", ["Lastkapazit\u00e4t 18 pF", "\u00b130 ppm"]),
        P("Q-8.000-HC49S", "Quarz 8 MHz, HC-49/S", "HC-49/S", "xtal", ["Lastkapazit\u00e4t 18 pF"]),
        P("Q-32.768-3215", "Uhrenquarz 32,768 kHz, SMD 3,2 x 1,5 mm", "SMD 3215", "xtal",
          ["Lastkapazit\u00e4t 12,5 pF", "\u00b120 ppm"]),
        P("OSC-50M-7050", "Quarzoszillator 50 MHz, 3,3 V", "SMD 7050", "osc4", ["CMOS-Ausgang", "\u00b150 ppm"]),
    ],
)

SCHNITT = Category(
    "Schnittstellen", "schnittstellen_k.ini", "schnitt",
    "{b}: {d}, Geh\u00e4use {p}. Der Baustein setzt die Pegel eines Mikrocontrollers auf die "
    "eines Busses oder einer Leitung um und sch\u00fctzt die Seite der Logik vor St\u00f6rungen.",
    ["Serielle Verbindungen zu PC und Ger\u00e4ten", "Feldbusse in der Industrie", "Erweiterung von Ein- und "
     "Ausg\u00e4ngen"],
    [("Versorgungsspannung", "VCC", "-0,3 bis 7", "V"), ("Spannung an den Busanschl\u00fcssen", "",
                                                          "-15 bis 15", "V"),
     ("ESD-Festigkeit Busanschl\u00fcsse", "HBM", "15", "kV"), ("Sperrschichttemperatur", "TJ", "150", "\u00b0C")],
    [("Versorgungsstrom", "ohne Last", "", ["0,3", "8", "15"], ["1", "10", "20"], "mA"),
     ("Daten\u00fcbertragungsrate", "", "", "", ["120", "1000", "2500", "12000"], "kbit/s"),
     ("Ausgangsspannung high", "IOH = -1 mA", ["2,4", "3,5"], "", "", "V"),
     ("Eingangsschwelle", "", ["0,8", "1,2"], "1,5", ["2", "2,4"], "V")],
    [
        P("MAX232", "RS-232-Pegelwandler, zwei Sender und zwei Empf\u00e4nger, 5 V", "DIP-16, SOIC-16", "max232",
          ["Ladungspumpe mit vier Kondensatoren 1 \u00b5F", "120 kbit/s"]),
        P("MAX3232", "RS-232-Pegelwandler 3 V bis 5,5 V", "DIP-16, SOIC-16", "max232",
          ["Kondensatoren 0,1 \u00b5F", "250 kbit/s"]),
        P("MAX485", "RS-485-Sendeempf\u00e4nger, Halbduplex", "DIP-8, SOIC-8", "rs485",
          ["Bis 32 Teilnehmer", "2,5 Mbit/s"]),
        P("SN65HVD230", "CAN-Sendeempf\u00e4nger 3,3 V", "SOIC-8", "can8", ["Bis 1 Mbit/s", "Standby-Betrieb"]),
        P("MCP2551", "CAN-Sendeempf\u00e4nger 5 V", "DIP-8, SOIC-8", "can8", ["Bis 1 Mbit/s"]),
        P("TJA1050", "CAN-Sendeempf\u00e4nger 5 V, geringe Abstrahlung", "SOIC-8", "can8", ["Bis 1 Mbit/s"]),
        P("MCP2515", "CAN-Controller mit SPI", "DIP-18, SOIC-18", "mcp2515",
          ["CAN 2.0B", "Drei Sende- und zwei Empfangspuffer"]),
        P("CH340G", "USB-Seriell-Wandler", "SOIC-16", "ch340", ["Quarz 12 MHz extern", "Bis 2 Mbit/s"]),
        P("FT232RL", "USB-Seriell-Wandler mit eingebautem Oszillator", "SSOP-28", "ft232",
          ["EEPROM f\u00fcr Kennungen", "Bit-Bang-Betrieb"]),
        P("CP2102", "USB-Seriell-Wandler, QFN", "QFN-28", "cp2102", ["Keine externen Bauteile n\u00f6tig"]),
        P("PCF8574", "8-Bit-Porterweiterung mit I\u00b2C", "DIP-16, SOIC-16", "pcf8574",
          ["Quasi-bidirektionale Anschl\u00fcsse", "Interrupt-Ausgang"]),
        P("PCA9685", "16-Kanal-PWM-Steuerbaustein mit I\u00b2C, 12 Bit", "TSSOP-28", "pca9685",
          ["F\u00fcr LEDs und Servos", "Frequenz 24 Hz bis 1526 Hz"]),
        P("MCP23017", "16-Bit-Porterweiterung mit I\u00b2C", "DIP-28, SOIC-28", "mcp23017", ["Zwei Interrupt-Ausg\u00e4nge"]),
        P("ADS1115", "16-Bit-A/D-Wandler mit I\u00b2C, vier Kan\u00e4le", "MSOP-10", "ads1115",
          ["Programmierbare Verst\u00e4rkung", "860 Messungen je Sekunde"]),
    ],
)

TREIBER = Category(
    "Treiber", "treiber_k.ini", "treiber",
    "{b}: {d}, Geh\u00e4use {p}. Der Baustein schaltet Lasten, die ein Logikausgang nicht "
    "direkt treiben kann; induktive Lasten brauchen Freilaufdioden, die bei einigen Typen "
    "eingebaut sind.",
    ["Relais, Magnetventile und Lampen", "Schritt- und Gleichstrommotoren", "Halbbr\u00fccken in Wandlern"],
    [("Lastspannung", "VS", "36 bis 50", "V"), ("Ausgangsstrom je Kanal", "IO", "0,5 bis 2", "A"),
     ("Eingangsspannung", "VI", "-0,3 bis 7", "V"), ("Sperrschichttemperatur", "TJ", "150", "\u00b0C")],
    [("S\u00e4ttigungsspannung", "IO = 350 mA", "", ["1", "1,3"], ["1,6", "1,8"], "V"),
     ("Eingangsstrom", "VI = 3,85 V", "", ["0,93", "0,1"], ["1,35"], "mA"),
     ("Schaltzeit", "", "", ["0,25", "0,5"], ["1"], "\u00b5s"),
     ("\u00dcbertemperaturabschaltung", "", "", ["150", "165"], "", "\u00b0C")],
    [
        P("ULN2003A", "Sieben Darlington-Treiber 50 V, 500 mA", "DIP-16, SOIC-16", "uln7",
          ["Freilaufdioden eingebaut", "Eing\u00e4nge f\u00fcr 5-V-Logik"]),
        P("ULN2803A", "Acht Darlington-Treiber 50 V, 500 mA", "DIP-18, SOIC-18", "uln8", ["Freilaufdioden eingebaut"]),
        P("L293D", "Vierfach-Halbbr\u00fcckentreiber 600 mA mit Dioden", "DIP-16", "l293",
          ["Zwei Gleichstrommotoren oder ein Schrittmotor", "Lastspannung bis 36 V"]),
        P("L298N", "Doppel-Vollbr\u00fcckentreiber 2 A", "Multiwatt-15", 15, ["Lastspannung bis 46 V"]),
        P("DRV8825", "Schrittmotortreiber 2,5 A mit Mikroschritt", "Modul 16", "stepper",
          ["Bis 1/32 Schritt", "Lastspannung 8,2 V bis 45 V"]),
        P("A4988", "Schrittmotortreiber 2 A mit Mikroschritt", "Modul 16", "stepper", ["Bis 1/16 Schritt"]),
        P("TB6612FNG", "Doppel-Motortreiber 1,2 A mit MOSFET-Br\u00fccken", "SSOP-24", "tb6612",
          ["Geringe Verluste", "PWM bis 100 kHz"]),
        P("IR2110", "High- und Low-Side-Gatetreiber 500 V", "DIP-14", "ir2110",
          ["Bootstrap-Versorgung der High-Side", "Treiberstrom 2 A"]),
        P("TC4427", "Doppelter MOSFET-Treiber 1,5 A", "DIP-8, SOIC-8", "tc4427", ["Nicht invertierend"]),
    ],
)

OPTO = Category(
    "Optoelektronik", "opto_k.ini", "opto",
    "{b}: {d}, Geh\u00e4use {p}. Licht \u00fcbertr\u00e4gt das Signal; bei Optokopplern "
    "trennt es Eingang und Ausgang galvanisch.",
    ["Galvanische Trennung von Steuer- und Lastkreis", "Lichtschranken und Fernbedienungen",
     "Anzeigen und Beleuchtung"],
    [("Durchlassstrom der LED", "IF", "50", "mA"), ("Sperrspannung der LED", "VR", "5", "V"),
     ("Isolationsspannung", "VISO", "5000", "Veff"), ("Betriebstemperatur", "", "-30 bis 100", "\u00b0C")],
    [("Durchlassspannung der LED", "IF = 20 mA", "", ["1,2", "1,9", "3,1"], ["1,4", "2,4", "3,6"], "V"),
     ("Stromübertragungsverh\u00e4ltnis", "IF = 5 mA", ["50", "20"], ["100"], ["600"], "%"),
     ("Anstiegszeit", "", "", ["0,05", "3", "4"], ["18"], "\u00b5s"),
     ("Wellenl\u00e4nge", "", "", ["625", "850", "940"], "", "nm")],
    [
        P("PC817", "Optokoppler mit Fototransistor, 5 kV", "DIP-4", "opto4", ["CTR 50 % bis 600 %"]),
        P("TLP521-1", "Optokoppler mit Fototransistor", "DIP-4", "opto4", ["CTR 50 % bis 600 %"]),
        P("4N35", "Optokoppler mit Fototransistor und Basisanschluss", "DIP-6", "opto6", ["CTR mindestens 100 %"]),
        P("6N137", "Schneller Optokoppler 10 Mbit/s, Logikausgang", "DIP-8", "6n137", ["Freigabeeingang"]),
        P("MOC3021", "Optotriac-Koppler 400 V, ohne Nullspannungsschalter", "DIP-6", "moc",
          ["Ansteuerung von Triacs am Netz"]),
        P("MOC3041", "Optotriac-Koppler 400 V mit Nullspannungsschalter", "DIP-6", "moc",
          ["Schaltet im Nulldurchgang"]),
        P("TSOP4838", "IR-Empf\u00e4nger 38 kHz f\u00fcr Fernbedienungen", "Mold 3", "tsop",
          ["Filter und Demodulator eingebaut"]),
        P("BPW34", "PIN-Fotodiode, gro\u00dfe Fl\u00e4che", "DIL 2", "ak", ["Empfindliche Fl\u00e4che 7,5 mm\u00b2"]),
        P("GL5528", "Fotowiderstand 10 kOhm bis 20 kOhm", "THT 2", 2, ["Dunkelwiderstand 1 MOhm"]),
        P("WS2812B", "RGB-LED mit Steuerbaustein, kaskadierbar", "SMD 5050", "ws2812",
          ["24 Bit Farbe je LED", "Eindraht-Datenleitung"]),
        P("L-53HD", "LED 5 mm rot, diffus", "THT 5 mm", "ak", ["Lichtst\u00e4rke 20 mcd"], pdf="led 5mm.pdf"),
        P("L-53GD", "LED 5 mm gr\u00fcn, diffus", "THT 5 mm", "ak", ["Lichtst\u00e4rke 15 mcd"], pdf="led 5mm.pdf"),
    ],
    hints=HEAT_HINTS,
)

SPEICHER = Category(
    "Speicher", "speicher_k.ini", "speicher",
    "{b}: {d}, Geh\u00e4use {p}. Daten bleiben beim EEPROM und Flash ohne "
    "Versorgung erhalten; der Zugriff erfolgt seriell \u00fcber wenige Leitungen.",
    ["Einstellungen und Kalibrierwerte", "Datenlogger", "Firmware und Schriften f\u00fcr Anzeigen"],
    [("Versorgungsspannung", "VCC", "-0,3 bis 6,5", "V"), ("Spannung an den Eing\u00e4ngen", "VI",
                                                            "-0,6 bis VCC + 1", "V"),
     ("ESD-Festigkeit", "HBM", "4", "kV"), ("Lagertemperatur", "Tstg", "-65 bis 150", "\u00b0C")],
    [("Taktfrequenz", "VCC = 5 V", "", "", ["0,4", "1", "20", "104"], "MHz"),
     ("Schreibzeit einer Seite", "", "", ["3", "0,7"], ["5", "3"], "ms"),
     ("Schreibzyklen", "25 \u00b0C", "1000000", "", "", "Zyklen"),
     ("Datenerhalt", "", "200", "", "", "Jahre")],
    [
        P("24C02", "Serielles EEPROM 2 kbit mit I\u00b2C", "DIP-8, SOIC-8", "eeprom8", ["Seiten zu 8 Byte"]),
        P("24LC256", "Serielles EEPROM 256 kbit mit I\u00b2C", "DIP-8, SOIC-8", "eeprom8", ["Seiten zu 64 Byte"]),
        P("AT24C32", "Serielles EEPROM 32 kbit mit I\u00b2C", "SOIC-8", "eeprom8", ["Seiten zu 32 Byte"]),
        P("93C46", "Serielles EEPROM 1 kbit, Microwire", "DIP-8, SOIC-8", "uwire", ["Organisation 8 oder 16 Bit"]),
        P("W25Q32", "SPI-Flash 32 Mbit", "SOIC-8", "flash8", ["104 MHz, Dual- und Quad-SPI"], pdf="w25q reihe.pdf"),
        P("W25Q128", "SPI-Flash 128 Mbit", "SOIC-8", "flash8", ["Sektoren zu 4 KB"], pdf="w25q reihe.pdf"),
        P("23LC1024", "Serielles SRAM 1 Mbit mit SPI", "DIP-8, SOIC-8", "sram8", ["Unbegrenzte Schreibzyklen"]),
        P("62256", "Statisches RAM 32 K x 8, parallel", "DIP-28", "sram28", ["Zugriffszeit 70 ns"]),
        P("27C256", "EPROM 256 kbit, mit UV l\u00f6schbar", "DIP-28", "eprom28", ["Zugriffszeit 120 ns"]),
    ],
)

CATEGORIES = [REGLER, OPV, LOGIK_HC, LOGIK_CD, MCU, TRANS, LEISTUNG, DIODEN, SENSOREN, STECKER, TIMER,
              SCHNITT, TREIBER, OPTO, SPEICHER]

# ---------------------------------------------------------------------------------------------
# Ordering codes by package.

ORDER_SUFFIXES = {
    "DIP": [("N", "Stange, 25 St\u00fcck")],
    "SOIC": [("D", "Stange, 75 St\u00fcck"), ("DR", "Rolle, 2500 St\u00fcck")],
    "TSSOP": [("PWR", "Rolle, 2000 St\u00fcck")],
    "MSOP": [("DGKR", "Rolle, 2500 St\u00fcck")],
    "SSOP": [("SSR", "Rolle, 2000 St\u00fcck")],
    "TO-92": [("", "Beutel, 1000 St\u00fcck"), ("-AP", "Ammopack, 2000 St\u00fcck")],
    "TO-220": [("T", "Stange, 50 St\u00fcck")],
    "TO-263": [("S/TR", "Rolle, 800 St\u00fcck")],
    "SOT-23": [("-7", "Rolle, 3000 St\u00fcck")],
    "SOT-223": [("-TR", "Rolle, 2500 St\u00fcck")],
}


def order_codes(part, temp):
    rows = []
    for package in [p.strip() for p in part["package"].split(",")]:
        family = package.split("-")[0] if package[:2] != "TO" and package[:3] != "SOT" else \
            package.rsplit("-", 1)[0] if package.count("-") > 1 else package
        suffixes = ORDER_SUFFIXES.get(family, [("", "Tray oder Beutel, 100 St\u00fcck")])
        for suffix, packing in suffixes:
            rows.append([part["bauteil"] + suffix, package, packing, temp])
    return rows


def electrical_rows(name, characteristics):
    rows = []
    for label, condition, lo, typ, hi, unit in characteristics:
        # One fraction per row for all its columns: their lists ascend, so min <= typ <= max.
        share = hashlib.sha256((name + "/" + label).encode("utf-8")).digest()[0] / 256.0
        cells = [v[int(share * len(v))] if isinstance(v, list) else v for v in (lo, typ, hi)]
        rows.append([label, condition] + [c or "\u2013" for c in cells] + [unit])
    return rows


def datasheet(category, part, family):
    """The PDF of one datasheet; `family` lists every part it covers."""
    names = [p["bauteil"] for p in family]
    first = family[0]
    title = first["descr"] if len(family) == 1 else first["descr"].split(", ")[0]
    heading = " / ".join(names) if len(names) <= 3 else names[0] + " ... " + names[-1]
    doc = Document(heading, title)
    package = first["package"]
    doc.heading("Merkmale")
    features = []
    for p in family:
        features += p["features"] if len(family) == 1 else ["%s: %s" % (p["bauteil"], f) for f in p["features"]]
    features.append("Geh\u00e4use " + package)
    doc.bullets(features)
    doc.heading("Anwendungen")
    doc.bullets(category.uses)
    doc.heading("Beschreibung")
    intro = category.intro.format(b=first["bauteil"], d=first.get("phrase", first["descr"]), p=package)
    doc.paragraph(intro)
    if len(family) > 1:
        doc.paragraph("Dieses Datenblatt gilt f\u00fcr " + ", ".join(names[:-1]) + " und " + names[-1] +
                      "; die Typen unterscheiden sich in den Werten, die die Tabellen je Typ nennen.")

    doc.new_page()
    pins = pins_of(first["pinset"])
    doc.heading("Anschlussbelegung (%s)" % package.split(",")[0])
    doc.table([1, 3, 6], ["Pin", "Name", "Funktion"],
              [[str(i + 1), n, pin_function(n, category.kind)] for i, n in enumerate(pins)])
    doc.heading("Grenzwerte")
    doc.paragraph("Belastungen \u00fcber diese Werte hinaus k\u00f6nnen den Baustein dauerhaft "
                  "sch\u00e4digen. Die Werte gelten f\u00fcr eine Umgebungstemperatur von 25 \u00b0C.", 9)
    doc.table([5, 2, 3, 1.5], ["Kenngr\u00f6\u00dfe", "Zeichen", "Wert", "Einheit"],
              [list(row) for row in category.limits])

    doc.new_page()
    doc.heading("Elektrische Kenngr\u00f6\u00dfen")
    for p in family:
        if len(family) > 1:
            doc.paragraph(p["bauteil"] + ":", 9)
        doc.table([4, 4, 1.3, 1.3, 1.3, 1.4], ["Kenngr\u00f6\u00dfe", "Bedingungen", "min.", "typ.", "max.", "Einheit"],
                  electrical_rows(p["bauteil"], category.characteristics))
    doc.heading("Bestellangaben")
    rows = []
    for p in family:
        rows += order_codes(p, category.temp)
    doc.table([3, 2.5, 3, 3], ["Bestellnummer", "Geh\u00e4use", "Verpackung", "Temperaturbereich"], rows)
    doc.paragraph("Die Kennzeichnung auf dem Geh\u00e4use nennt die Bezeichnung ohne die Angabe der "
                  "Verpackung, dazu Datumscode und Los.", 9)

    doc.heading("Anwendungshinweise")
    doc.paragraph(pick(first["bauteil"], "hint", category.hints or [
        "Ein Keramikkondensator von 100 nF so nah wie m\u00f6glich an den Versorgungsanschl\u00fcssen "
        "verhindert Schwingungen und St\u00f6rungen auf der Versorgung. Lange Leitungen zu den "
        "Eing\u00e4ngen wirken wie Antennen; sie geh\u00f6ren abgeschirmt oder kurz gehalten.",
        "Die Verlustleistung ergibt sich aus Strom und Spannungsabfall; ab etwa einem halben Watt "
        "braucht das Geh\u00e4use einen K\u00fchlk\u00f6rper oder eine gro\u00dfe Kupferfl\u00e4che auf der Platine.",
        "Offene Eing\u00e4nge geh\u00f6ren auf einen festen Pegel, sonst nimmt der Baustein mehr Strom "
        "auf und schaltet zuf\u00e4llig. Nicht benutzte Teile werden an Masse oder Versorgung gelegt.",
    ]))
    doc.paragraph("\u00c4nderungen: Ausgabe A, erste Fassung dieses Demo-Datenblatts.", 9)
    return doc.render()


def application_note():
    doc = Document("AN-17", "Applikationsschrift: Feuchtemessung mit digitalen Sensoren")
    doc.heading("Worum es geht")
    doc.paragraph("Diese Applikationsschrift beschreibt, wie Feuchte- und Temperatursensoren mit "
                  "I\u00b2C-Schnittstelle angeschlossen, kalibriert und in einem Geh\u00e4use "
                  "untergebracht werden. Sie gilt f\u00fcr BME280, SHT31 und DHT22.")
    doc.heading("Einbau")
    doc.bullets(["Den Sensor nicht neben W\u00e4rmequellen wie Spannungsreglern platzieren",
                 "Eine \u00d6ffnung im Geh\u00e4use zur Umgebungsluft vorsehen", "Nach dem L\u00f6ten 24 Stunden "
                 "bei 50 % Feuchte nachtrocknen lassen"])
    doc.heading("Taupunkt")
    doc.paragraph("Aus Temperatur T und relativer Feuchte RH ergibt sich der Taupunkt n\u00e4herungsweise "
                  "nach der Magnus-Formel; f\u00fcr Temperaturen zwischen -45 \u00b0C und 60 \u00b0C ist der "
                  "Fehler kleiner als 0,4 \u00b0C.")
    doc.new_page()
    doc.heading("Beispielwerte")
    doc.table([2, 2, 2], ["Temperatur", "relative Feuchte", "Taupunkt"],
              [["20 \u00b0C", "50 %", "9,3 \u00b0C"], ["25 \u00b0C", "60 %", "16,7 \u00b0C"],
               ["5 \u00b0C", "80 %", "1,9 \u00b0C"], ["30 \u00b0C", "40 %", "14,9 \u00b0C"]])
    return doc.render()


def catalogue_page():
    doc = Document("Katalog", "Steckverbinder im Raster 2,54 mm \u2013 Auszug")
    doc.heading("\u00dcbersicht")
    doc.table([3, 3, 2, 2], ["Reihe", "Ausf\u00fchrung", "Polzahl", "Strom"],
              [["PLS", "Stiftleiste einreihig", "1 bis 40", "3 A"], ["PLD", "Stiftleiste zweireihig", "4 bis 80", "3 A"],
               ["BL", "Buchsenleiste einreihig", "1 bis 40", "3 A"], ["IDC", "Wannenstecker", "6 bis 64", "1 A"],
               ["KK254", "Stecker mit Reibverriegelung", "2 bis 16", "2,5 A"]])
    doc.heading("Hinweise")
    doc.paragraph("Vergoldete Kontakte halten mehr Steckzyklen aus als verzinnte; beide Ausf\u00fchrungen "
                  "sollten nicht miteinander gesteckt werden.")
    doc.new_page()
    doc.heading("Abmessungen")
    doc.paragraph("Raster 2,54 mm, Stiftquerschnitt 0,64 mm quadratisch, Isolierk\u00f6rper 2,5 mm hoch.")
    return doc.render()


# ---------------------------------------------------------------------------------------------
# Pinout pictures, drawn with ImageMagick: a dual-row package seen from above, or a package
# with its legs in a row.

DUAL_PREFIXES = ("DIP", "SOIC", "TSSOP", "MSOP", "SSOP", "DFN", "SOT-23-8")


def is_dual(package, pins):
    """A chip with pins on two sides (QFN, LGA and modules drawn so too) or one row of legs."""
    if pins[0].startswith("Kontakt"):
        return False
    return package.startswith(DUAL_PREFIXES) and len(pins) >= 4 or len(pins) >= 6


def pinout_picture(path, name, package, pins):
    first_package = package.split(",")[0].strip()
    font = ["-font", "DejaVu-Sans"]
    dual = is_dual(first_package, pins)
    if dual:
        half = len(pins) // 2
        pitch = 18
        body_h = half * pitch + 12
        width, height = 360, body_h + 60
        x0, x1, top = 130, 230, 40
        draw = ["fill #f4f4f4 stroke black stroke-width 2 rectangle %d,%d %d,%d" % (x0, top, x1, top + body_h),
                "fill white arc %d,%d %d,%d 0,180" % ((x0 + x1) // 2 - 10, top - 10, (x0 + x1) // 2 + 10, top + 10),
                "fill black circle %d,%d %d,%d" % (x0 + 12, top + 14, x0 + 15, top + 14)]
        labels = []
        for i in range(half):
            y = top + 12 + i * pitch + pitch // 2 - 3
            draw.append("fill #b0b0b0 stroke black stroke-width 1 rectangle %d,%d %d,%d" % (x0 - 16, y - 4, x0, y + 4))
            draw.append("fill #b0b0b0 stroke black stroke-width 1 rectangle %d,%d %d,%d" % (x1, y - 4, x1 + 16, y + 4))
            left, right = pins[i], pins[len(pins) - 1 - i]
            labels.append("text %d,%d '%d'" % (x0 - 34, y + 4, i + 1))
            labels.append("text %d,%d '%d'" % (x1 + 20, y + 4, len(pins) - i))
            labels.append("text %d,%d '%s'" % (max(4, x0 - 44 - 7 * len(left)), y + 4, left.replace("'", "")))
            labels.append("text %d,%d '%s'" % (x1 + 42, y + 4, right.replace("'", "")))
        title_y = 24
        centre = ((x0 + x1) // 2, top + body_h // 2)
    else:
        legs = len(pins)
        spacing = 44 if legs <= 5 else 28
        width = max(240, spacing * legs + 80)
        body_w = spacing * (legs - 1) + 60
        height = 230
        x0 = (width - body_w) // 2
        top = 44
        draw = ["fill #303030 stroke black stroke-width 2 roundrectangle %d,%d %d,%d 8,8" % (x0, top, x0 + body_w, top + 80)]
        if first_package.startswith("TO-220"):
            draw.insert(0, "fill #c8c8c8 stroke black stroke-width 2 rectangle %d,%d %d,%d" %
                        (x0 + 6, top - 34, x0 + body_w - 6, top + 10))
            draw.insert(1, "fill white circle %d,%d %d,%d" % (x0 + body_w // 2, top - 14, x0 + body_w // 2 + 8, top - 14))
        labels = []
        for i, pin in enumerate(pins):
            x = x0 + 30 + i * spacing
            draw.append("fill #b0b0b0 stroke black stroke-width 1 rectangle %d,%d %d,%d" % (x - 3, top + 80, x + 3, top + 140))
            labels.append("text %d,%d '%d'" % (x - 4, top + 156, i + 1))
            if not pin.startswith("Kontakt"):
                labels.append("text %d,%d '%s'" % (x - 4 * len(pin), top + 174, pin.replace("'", "")))
        title_y = 26
        centre = (width // 2, top + 44)
    label = name if len(name) <= 12 else name[:12]
    # The name on the body: dark on the light top view, white on the dark side view.
    body_colour = "#1a3399" if dual else "white"
    args = [CONVERT, "-size", "%dx%d" % (width, height), "xc:white", "-draw", " ".join(draw)] + font + [
        "-fill", "black", "-stroke", "none", "-pointsize", "11", "-draw", " ".join(labels),
        "-pointsize", "13", "-draw", "text 8,%d '%s  (%s)'" % (title_y - 8, name, first_package),
        "-fill", body_colour, "-pointsize", "12",
        "-draw", "text %d,%d '%s'" % (centre[0] - 4 * len(label), centre[1] + 4, label)]
    if path.endswith(".bmp"):
        args += ["+dither", "-colors", "16", "-type", "Palette", "BMP3:" + path]
    else:
        args += ["-strip", "-quality", "80", "-sampling-factor", "2x2", path]
    subprocess.run(args, check=True)


# ---------------------------------------------------------------------------------------------
# Writing the library.


def write(rel, data):
    path = os.path.join(ROOT, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def ini_text(sections, encoding):
    """Component INI text with CR LF line ends, as the program's users write them on Windows."""
    lines = []
    for name, keys in sections:
        lines.append("[%s]" % name)
        lines += ["%s=%s" % kv for kv in keys]
        lines.append("")
    return "\r\n".join(lines).encode(encoding)


def pdf_name(part):
    return part.get("pdf", part["bauteil"].lower() + ".pdf")


def main():
    global ROOT
    if len(sys.argv) == 3 and sys.argv[1] == "--out":
        ROOT = os.path.abspath(sys.argv[2])
    elif len(sys.argv) != 1:
        print("Aufruf: make-demo.py [--out ORDNER]", file=sys.stderr)
        return 2
    if not os.path.exists(CONVERT):
        print("make-demo: ImageMagick (%s) fehlt; scripts/install-deps.sh installiert es" % CONVERT, file=sys.stderr)
        return 1
    if os.path.isdir(ROOT):
        shutil.rmtree(ROOT)
    os.makedirs(ROOT)
    number = 0
    pictures = 0
    for category in CATEGORIES:
        sections = []
        families = {}
        for part in category.parts:
            families.setdefault(pdf_name(part), []).append(part)
        for rel, family in families.items():
            write(os.path.join(category.folder, rel), datasheet(category, family[0], family))
        for part in category.parts:
            k_descr, k_pdf, k_pinout, k_url = category.keys
            keys = [(k_descr, part["descr"]), (k_pdf, pdf_name(part))]
            pins = pins_of(part["pinset"])
            if number % 3 == 0 and len(pins) <= 28:
                stem = part["bauteil"].lower().replace("/", "-")
                # The logic folders keep their pictures as BMP, as older libraries do.
                picture = stem + ("_pinout.bmp" if category.folder.startswith("Logik") else "_pinout.jpg")
                pinout_picture(os.path.join(ROOT, category.folder, picture), part["bauteil"], part["package"], pins)
                keys.append((k_pinout, picture))
                pictures += 1
            if "url" in part:
                keys.append((k_url, part["url"]))
            sections.append((part["bauteil"], keys))
            number += 1
        write(os.path.join(category.folder, category.ini), ini_text(sections, category.encoding))

    # Files that have no entry, and a backup the exclusion pattern hides.
    ne555 = P("NE555", "Zeitgeber, monostabil und astabil", "DIP-8, SOIC-8", "ne555",
              ["Versorgung 4,5 V bis 16 V", "Ausgang treibt 200 mA", "Zeiten von Mikrosekunden bis Stunden"])
    write("Timer/ne555.pdf", datasheet(TIMER, ne555, [ne555]))
    write("Sensoren/Applikationsschrift Feuchtemessung.pdf", application_note())
    write("Steckverbinder/Katalog Raster 2,54 mm.pdf", catalogue_page())
    write("Mikrocontroller/notizen.txt",
          "Programmierung \u00fcber SWD, Bootloader \u00fcber USART1 mit BOOT0 = 1.\r\n".encode("utf-8"))
    write("Mikrocontroller/notizen.txt~", "alte Fassung\r\n".encode("utf-8"))
    # The configuration a library has after its first start, so that the backup is hidden from
    # the start, and a window wide enough for the designations and paths of the demo.
    write("datasheet_config.ini", b"[Exclude]\r\nPattern=(_k\\.ini$)|(~$)\r\n\r\n"
          b"[Form]\r\nwidth=1180\r\nheight=760\r\ntop=10\r\nleft=10\r\nSplitterpos=560\r\n")
    write("Lies mich.txt", (
        "Demo-Bibliothek der Datenblatt-Bibliothek\r\n\r\n"
        "%d Bauteile in %d Ordnern mit Datenbl\u00e4ttern, %d Anschlussbildern und einer "
        "Bauteil-INI-Datei je Ordner. Alle Datenbl\u00e4tter sind f\u00fcr diese Demo erzeugt und "
        "enthalten keine Herstellerangaben.\r\n\r\n"
        "Zum Ausprobieren: \u201eregler\u201c, \u201elm317\u201c, \u201e74hc\u201c oder \u201esensor\u201c "
        "ins Suchfeld tippen.\r\n" % (number, len(CATEGORIES), pictures)).encode("utf-8"))
    print("make-demo: %d Bauteile, %d Anschlussbilder in %s" % (number, pictures, ROOT))
    return 0


if __name__ == "__main__":
    sys.exit(main())
