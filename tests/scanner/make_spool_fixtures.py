#!/usr/bin/env python3
"""Writes synthetic spool files of the dealer management system in its two printed layouts.

The files are what the system prints: code page 850 bytes, CR LF lines, a left and a right
column (the right one from column 41), pages separated by form feeds. Without arguments the
parser's test fixtures go to tests/scanner/data/spool/; with --samples the demo tree goes to
samples/spool/ (sub-folders, a dot-folder, hidden files). Both outputs are kept in the
repository, so the tests do not need to run this script.

    python3 tests/scanner/make_spool_fixtures.py [--samples] [--out FOLDER]
"""

import argparse
import os
import shutil

CRLF = "\r\n"
FF = "\f"
MARK = " N\u00b0"  # blank, "N" and the degree sign (0xF8 in code page 850)
BODY_START = " " * 30  # the body begins with the first line that starts with 30 blanks

HEADER_1 = [
    "GARAGE DU CENTRE AUTOMOBILES",
    "12 AVENUE DE LA GARE - 69003 LYON",
    "SIRET 123 456 789 00012   TVA FR12123456789",
]
HEADER_2 = [
    "Brescan Automobiles SA",
    "ZI des Pins - 13127 Vitrolles",
    "Capital 500 000 EUR",
    "Siret 987 654 321 00019 - Tva intracom FR98987654321",
]


def two_col(left, right=""):
    """A body line: the left column in columns 1-40, the right one from column 41."""
    return (left.ljust(40) + right).rstrip() if right else left


def at(fields, width=100):
    """A line made of (1-based column, text) pieces."""
    line = [" "] * width
    for col, text in fields:
        for i, ch in enumerate(text):
            line[col - 1 + i] = ch
    return "".join(line).rstrip()


def amount_line(label, amount, col):
    """A line whose amount ends in the amount column (col .. col+19)."""
    return label.ljust(col - 1) + amount.rjust(12)


def customer_block(doc, left_first="", left_second=""):
    lines = [BODY_START, ""]
    if doc.get("on_behalf"):
        lines.append(two_col("", doc["on_behalf"]))
    lines.append(two_col(left_first, doc["client"]))
    lines.append(two_col(left_second, doc.get("addr1", "")))
    lines.append(two_col("", doc.get("addr2", "")))
    if not doc.get("on_behalf"):
        lines.append(two_col("", doc.get("addr3", "")))
    lines.append(two_col("", doc["city"]))
    return lines


def layout1(doc):
    """A document of the first layout from a dict of its printed values."""
    lines = list(HEADER_1) + customer_block(doc, "AGENT AGREE", "TEL 04 78 00 00 00")
    title = doc["kind"] + MARK + " " + doc["number"] + " du " + doc["date"]
    if "phones" in doc:
        title = title.ljust(60) + "EUROS  " + doc["phones"]
    lines.append("  " + title)
    labels = [
        "NUMERO D'ORDRE : " + doc.get("order", "").ljust(39) + " " + doc.get("email", ""),
        "NUMERO CLIENT  : " + doc.get("customer", "").ljust(39) + " " + doc.get("phone_b", ""),
        "NUMERO POLICE  : " + doc["policy"] if doc.get("policy") else "-" * 20,
        doc.get("adviser_line", "CONSEILLER SAV : " + doc.get("adviser", "")),
    ]
    lines += labels
    if doc.get("empty_before_vehicle"):
        lines.append("")
    v = doc["vehicle"]
    lines.append(at([(1, v["type"]), (20, v["vin"]), (40, v["mec"]), (52, v["engine"]),
                     (66, v["reg"]), (89, v["kms"])]))
    lines.append(at([(8, v["model"])]))
    lines.append("")
    for label, amount in doc.get("items", []):
        lines.append(amount_line("  " + label, amount, 80))
    lines.append(amount_line("DATE D'ECHEANCE 30/04/2019", "999,99", 80))
    lines.append(amount_line("TOTAL DES PRESTATIONS", doc["labour"], 80))
    lines.append(FF + amount_line("TOTAL DES PIECES", doc["parts"], 80))
    lines.append(amount_line("TOTAL H.T.", doc["ht"], 80))
    lines.append(amount_line("T.V.A. 20,00 %", doc["tva"], 80))
    lines.append(amount_line("TOTAL T.T.C.", doc["ttc"], 80))
    lines.append(amount_line("ESCOMPTE", "5,0", 80))
    lines.append(amount_line("REPORT", "-1,00", 80))
    lines.append(amount_line("DATE DE PAIEMENT", "777,77", 80))
    lines += doc.get("trailer", [])
    return CRLF.join(lines) + CRLF


def layout2(doc):
    """A document of the second layout from a dict of its printed values."""
    left = doc["customer"] + " " + doc["reference"] + " 1 " + doc["date"]
    lines = list(HEADER_2) + customer_block(doc, left)
    lines.append(two_col("", doc.get("tva_number", "")))
    lines.append(two_col(doc["kind_line"], ""))
    lines.append("  " + doc["heading"])
    v = doc.get("vehicle")
    if v:
        lines += [""] * 2
        lines.append("  " + at([(1, v["make"]), (11, v["model"]), (23, v["reg"]), (34, v["vin"]),
                                (52, v["mec"]), (72, v["kms"])]))
    elif doc.get("adviser"):
        lines += [""] * 5
        lines.append(at([(5, "RECEPTION"), (35, doc["adviser"])]))
    for label, amount in doc.get("items", []):
        lines.append(amount_line("    " + label, amount, 68))
    lines.append(FF + amount_line("    TOTAL HORS TAXES", doc["ht"], 68))
    lines.append(amount_line("    TVA 20 %", doc["tva"], 68))
    lines.append(at([(5, doc["parts"].rjust(11)), (16, doc["labour"].rjust(11)), (30, "TOTAL TTC")])
                 .ljust(67) + doc["ttc"].rjust(12))
    return CRLF.join(lines) + CRLF


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(text.encode("cp850"))


# ---------------------------------------------------------------------------------------
# Test fixtures

VEHICLE_1 = {"type": "RENAULT CLIO IV", "vin": "VF15RBF0A52345678", "mec": "12/03/2015",
             "engine": "K9K 608", "reg": "AB-123-CD 15/03/19", "kms": "45678", "model": "CLIO IV 1.5 DCI 90"}

INVOICE_1 = {
    "client": "M. FRAN\u00c7OIS LEF\u00c8VRE", "addr1": "12 RUE DES LILAS", "addr2": "B\u00c2TIMENT B",
    "addr3": "R\u00c9SIDENCE LES PINS", "city": "69003 LYON",
    "kind": "FACTURE", "number": "123456/1", "date": "15/03/19",
    "phones": "0612345678 / 0478123456",
    "order": "OR12345 ENTRETIEN/ATELIER M\u00c9CANIQUE", "email": "Francois.Lefevre@Example.FR",
    "customer": "123456" + MARK + " TVA CLIENT : FR55123456789", "phone_b": "0499999999",
    "policy": "POL-778899", "adviser": "MARTIN PAUL",
    "vehicle": VEHICLE_1,
    "items": [("VIDANGE MOTEUR", "45,00"), ("FILTRE A HUILE", "12,50")],
    "labour": "40,00", "parts": "30,00", "ht": "100,00", "tva": "20,00", "ttc": "120,00",
}

CREDIT_1 = {
    "on_behalf": "AVOIR ETABLI POUR LE COMPTE DE",
    "client": "SARL CORSE LOCATION", "addr1": "ROUTE DU PORT", "addr2": "LIEU-DIT CAMPO",
    "city": "2A004 AJACCIO",
    "kind": "AVOIR", "number": " 98765", "date": "02/04/19",
    "order": "OR777", "email": "contact@corse-location",
    "customer": "778899", "phone_b": "0495112233 / 0695112233",
    "adviser_line": "VENDEUR        : DURAND LUC",
    "empty_before_vehicle": True,
    "vehicle": {"type": "CITROEN C3", "vin": "VF7SXHMZ6HT123456", "mec": "01/06/2017", "engine": "HM01",
                "reg": "MCT5512AB1234A567", "kms": "12000", "model": "C3 PURETECH 82"},
    "labour": "40,00", "parts": "30,00", "ht": "100,00", "tva": "20,00", "ttc": "120,00",
}

DUPLICATA_1 = {
    "client": "MME SOPHIE BERNARD", "addr1": "3 PLACE BELLECOUR", "addr2": "", "addr3": "", "city": "69002 LYON",
    "kind": "DUPLICATA / FACTURE", "number": "123/A", "date": "02/01/20",
    "order": "OR900", "email": "sophie.bernard@interne.garage.fr",
    "customer": "445566", "phone_b": "0478000000/0478000000",
    "adviser_line": "VENDEUR : ROBERT ANNE",
    "vehicle": {"type": "PEUGEOT 208", "vin": "VF3CCHMZ6GT654321", "mec": "05/05/2016", "engine": "HMZ",
                "reg": "CD-456-EF M10PGTVP", "kms": "30500", "model": "208 ACTIVE"},
    "labour": "10,00", "parts": "20,00", "ht": "50,00", "tva": "10,00", "ttc": "60,00",
}

PROFORMA_1 = {
    "client": "SAS TRANSPORTS RAPIDES", "addr1": "ZAC DU CHENE", "addr2": "", "addr3": "", "city": "38000 GRENOBLE",
    "kind": "PRO FORMA", "number": "4567", "date": "10/10/19",
    "order": "OR4567", "customer": "990011",
    "vehicle": {"type": "NISSAN", "vin": "VNVNSAN0000000001", "mec": "", "engine": "", "reg": "", "kms": "",
                "model": "NV200"},
    "labour": "0,00", "parts": "0,00", "ht": "0,00", "tva": "0,00", "ttc": "0,00",
}

INVOICE_2 = {
    "customer": "412345", "reference": "OR98765 F0012345", "date": "15/03/2021",
    "client": "GARAGE MARTIN SARL", "addr1": "8 BOULEVARD NATIONAL", "addr2": "ZONE ARTISANALE",
    "addr3": "BP 12", "city": "13001 MARSEILLE",
    "tva_number": "FR12345678901", "kind_line": "*** FACTURE ***", "heading": "VEHICULE REPARE",
    "vehicle": {"make": "PEUGEOT", "model": "308 GT", "reg": "EF-456-GH", "vin": "VF3LBHZTB12345678",
                "mec": "01/02/2018", "kms": "87654"},
    "items": [("PLAQUETTES AV", "85,00")],
    "parts": "250,00", "labour": "150,00", "ht": "400,00", "tva": "80,00", "ttc": "480,00",
}

PURCHASE_2 = {
    "customer": "500001", "reference": "ACHAT VO V0000777", "date": "20/02/2020",
    "client": "M. JACQUES ROUX", "addr1": "1 CHEMIN DES VIGNES", "addr2": "", "addr3": "",
    "city": "84000 AVIGNON",
    "kind_line": "-- AVOIR --", "heading": "REPRISE VEHICULE", "adviser": "LEROY MARC",
    "parts": "0,00", "labour": "0,00", "ht": "9500,00", "tva": "0,00", "ttc": "9500,00",
}


def fixtures(out):
    files = {
        "l1_invoice.spl": layout1(INVOICE_1),
        "l1_credit_onbehalf.spl": layout1(CREDIT_1),
        "l1_duplicata.spl": layout1(DUPLICATA_1),
        "l1_proforma.spl": layout1(PROFORMA_1),
        "l2_invoice.spl": layout2(INVOICE_2),
        "l2_purchase.spl": layout2(PURCHASE_2),
    }
    invoice = files["l1_invoice.spl"]
    vehicle_at = invoice.index("RENAULT CLIO IV")
    files["l1_cut_in_customer.spl"] = invoice[:invoice.index("B\u00c2TIMENT B")]
    files["l1_cut_before_vehicle.spl"] = invoice[:vehicle_at]
    files["l1_cut_after_vehicle.spl"] = invoice[:invoice.index(CRLF, vehicle_at) + 2]
    second = files["l2_invoice.spl"]
    files["l2_cut_in_customer.spl"] = second[:second.index("ZONE ARTISANALE")]
    files["l2_cut_before_vehicle.spl"] = second[:second.index("  PEUGEOT")]
    # 29 blanks after every CR LF at most: not a printed document.
    files["no_header.spl"] = CRLF.join(HEADER_1 + [" " * 29 + "FACTURE", " " * 29]) + CRLF
    for name, text in files.items():
        write(os.path.join(out, name), text)


# ---------------------------------------------------------------------------------------
# Demo tree: documents matching the sample database (see samples/spool/README.md)

def vehicle1(make_type, vin, reg, model, mec="10/05/2018", engine="K9K", kms="52000"):
    return {"type": make_type, "vin": vin, "mec": mec, "engine": engine, "reg": reg, "kms": kms, "model": model}


def sample_invoice1(number, date, client, addr1, city, vehicle, *, kind="FACTURE", phones="", email="",
                    customer="", order="OR1000 ENTRETIEN/MECANIQUE", adviser="MARTIN PAUL", totals=None):
    labour, parts, ht, tva, ttc = totals or ("60,00", "40,00", "100,00", "20,00", "120,00")
    doc = {"client": client, "addr1": addr1, "addr2": "", "addr3": "", "city": city, "kind": kind,
           "number": number, "date": date, "order": order, "email": email, "customer": customer,
           "adviser": adviser, "vehicle": vehicle,
           "labour": labour, "parts": parts, "ht": ht, "tva": tva, "ttc": ttc}
    if phones:
        doc["phones"] = phones
    return layout1(doc)


def sample_invoice2(customer, reference, date, client, addr1, city, kind_line, vehicle, totals=None):
    parts, labour, ht, tva, ttc = totals or ("120,00", "80,00", "200,00", "40,00", "240,00")
    return layout2({"customer": customer, "reference": reference, "date": date, "client": client,
                    "addr1": addr1, "addr2": "", "addr3": "", "city": city, "tva_number": "FR40123456789",
                    "kind_line": kind_line, "heading": "VEHICULE", "vehicle": vehicle,
                    "parts": parts, "labour": labour, "ht": ht, "tva": tva, "ttc": ttc})


def samples(out):
    if os.path.isdir(out):
        for entry in os.listdir(out):
            path = os.path.join(out, entry)
            if entry != "README.md":
                shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
    docs = {
        "FA100101.spl": sample_invoice1(
            "100101", "04/03/24", "M. DUPONT JEAN", "12 RUE DES LILAS", "69003 LYON",
            vehicle1("RENAULT CLIO IV", "VF15RBF0A52345678", "AB-123-CD 01/03/24", "CLIO IV 1.5 DCI 90"),
            phones="0478123456/0612345678", email="jean.dupont@example.com", customer="C1001"),
        "FA100102.spl": sample_invoice1(
            "100102", "05/03/24", "MME MARTIN CLAIRE", "4 PLACE BELLECOUR", "69002 LYON",
            vehicle1("PEUGEOT 208", "VF3CCHMZ6GT654321", "BC-234-DE", "208 ACTIVE 1.2"),
            phones="0611223344", email="claire.martin@example.org", customer="C1002"),
        "AV100103.spl": sample_invoice1(
            "100103", "06/03/24", "M. DUPONT JEAN", "12 RUE DES LILAS", "69003 LYON",
            vehicle1("RENAULT CLIO IV", "VF15RBF0A52345678", "AB-123-CD", "CLIO IV 1.5 DCI 90"),
            kind="AVOIR", customer="C1001", totals=("20,00", "10,00", "30,00", "6,00", "36,00")),
        "FA100104.spl": sample_invoice1(
            "100104", "07/03/24", "SARL GARAGE LEFEVRE SA", "ZI DES PINS", "38000 GRENOBLE",
            vehicle1("CITROEN C3", "VF7SXHMZ6HT123456", "CD-345-EF", "C3 PURETECH 82"),
            phones="0476000111", customer="C1003"),
        "DU100101.spl": sample_invoice1(
            "100101", "04/03/24", "M. DUPONT JEAN", "12 RUE DES LILAS", "69003 LYON",
            vehicle1("RENAULT CLIO IV", "VF15RBF0A52345678", "AB-123-CD", "CLIO IV 1.5 DCI 90"),
            kind="DUPLICATA / FACTURE", customer="C1001"),
        "PF100105.spl": sample_invoice1(
            "100105", "08/03/24", "M. BERNARD LUC", "7 AVENUE FOCH", "75016 PARIS",
            vehicle1("VOLKSWAGEN GOLF", "WVWZZZ1KZ8W000111", "DE-456-FG", "GOLF VII 1.6 TDI"),
            kind="PRO FORMA", email="luc.bernard@example.net", customer="C1004"),
        "DV100106.spl": sample_invoice1(
            "100106", "11/03/24", "MME ROUX SOPHIE", "3 CHEMIN DES VIGNES", "84000 AVIGNON",
            vehicle1("TOYOTA YARIS", "VNKKG96390A222333", "EF-567-GH", "YARIS HYBRIDE"),
            kind="DEVIS", phones="0490111222", customer="C1005"),
        "FA200201.spl": sample_invoice2(
            "C2001", "OR2001 F0200201", "12/03/2024", "M. LEROY MARC", "8 BOULEVARD NATIONAL",
            "13001 MARSEILLE", "*** FACTURE ***",
            {"make": "PEUGEOT", "model": "308 GT", "reg": "FG-678-HI", "vin": "VF3LBHZTB12345678",
             "mec": "01/02/2018", "kms": "87654"}),
        "FA200202.spl": sample_invoice2(
            "C2002", "OR2002 F0200202", "13/03/2024", "MME GARNIER ANNE", "2 RUE PARADIS",
            "13006 MARSEILLE", "*** FACTURE ***",
            {"make": "RENAULT", "model": "MEGANE", "reg": "GH-789-IJ", "vin": "VF1RFB00X55444333",
             "mec": "15/09/2019", "kms": "41000"}),
        "AV200203.spl": sample_invoice2(
            "C2001", "OR2001 A0200203", "14/03/2024", "M. LEROY MARC", "8 BOULEVARD NATIONAL",
            "13001 MARSEILLE", "*** AVOIR ***",
            {"make": "PEUGEOT", "model": "308 GT", "reg": "FG-678-HI", "vin": "VF3LBHZTB12345678",
             "mec": "01/02/2018", "kms": "87654"}, totals=("20,00", "30,00", "50,00", "10,00", "60,00")),
        "VO200204.spl": sample_invoice2(
            "C2003", "ACHAT VO V0200204", "15/03/2024", "M. FAURE PAUL", "1 ALLEE DES CHENES",
            "83000 TOULON", "*** FACTURE ***",
            {"make": "DACIA", "model": "SANDERO", "reg": "HI-890-JK", "vin": "UU15SDAA123456789",
             "mec": "20/06/2017", "kms": "99000"}, totals=("0,00", "0,00", "7500,00", "0,00", "7500,00")),
    }
    short = {  # short names are looked up by pattern, date, site and workshop
        "12345.spl": sample_invoice1(
            "100107", "12/03/24", "M. MOREL HUGO", "5 RUE DU LAC", "74000 ANNECY",
            vehicle1("FORD FIESTA", "WF0DXXGAKDAB12345", "IJ-901-KL", "FIESTA 1.0 ECOBOOST"),
            phones="0450112233", customer="C1006"),
        "12346.spl": sample_invoice1(
            "100108", "12/03/24", "MME PETIT JULIE", "9 QUAI PERRACHE", "69002 LYON",
            vehicle1("FIAT 500", "ZFA31200000777888", "JK-012-LM", "500 1.2 LOUNGE"),
            email="julie.petit@example.com", customer="C1007"),
    }
    layout = {
        "": ["FA100101.spl", "FA100102.spl"],
        "2024-03": ["AV100103.spl", "FA100104.spl", "DU100101.spl"],
        "2024-03/devis": ["PF100105.spl", "DV100106.spl"],
        "brescan": ["FA200201.spl", "FA200202.spl", "AV200203.spl", "VO200204.spl"],
    }
    for folder, names in layout.items():
        for name in names:
            write(os.path.join(out, folder, name), docs[name])
    for name, text in short.items():
        write(os.path.join(out, "SITE-01", name), text)
    # Hidden files are scanned; dot-folders are not entered.
    write(os.path.join(out, "2024-03", ".FA100109.spl"), sample_invoice1(
        "100109", "13/03/24", "M. DUPONT JEAN", "12 RUE DES LILAS", "69003 LYON",
        vehicle1("RENAULT CLIO IV", "VF15RBF0A52345678", "AB-123-CD", "CLIO IV 1.5 DCI 90"), customer="C1001"))
    write(os.path.join(out, ".archive", "FA099999.spl"), sample_invoice1(
        "99999", "01/12/23", "M. ANCIEN CLIENT", "1 RUE VIEILLE", "69001 LYON",
        vehicle1("RENAULT TWINGO", "VF1CN0G0634000111", "ZZ-999-ZZ", "TWINGO II"), customer="C0999"))
    # Not printed documents: a spool file without a header, and a file of another kind.
    write(os.path.join(out, "2024-03", "NOTEDOC1.spl"), CRLF.join(["NOTE DE SERVICE", "  RAS"]) + CRLF)
    write(os.path.join(out, "2024-03", "readme.txt"), "not a spool file" + CRLF)


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--samples", action="store_true", help="write the demo tree instead of the fixtures")
    parser.add_argument("--out", help="output folder")
    args = parser.parse_args()
    if args.samples:
        samples(args.out or os.path.join(root, "samples", "spool"))
    else:
        fixtures(args.out or os.path.join(root, "tests", "scanner", "data", "spool"))


if __name__ == "__main__":
    main()
