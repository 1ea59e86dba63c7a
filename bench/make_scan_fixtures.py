#!/usr/bin/env python3
"""Writes the scan benchmark's spool tree and the rows that seed its dealership database.

Many varied documents in both printed layouts, built with the layout writers of
tests/scanner/make_spool_fixtures.py: invoices, credit notes, duplicates, pro-forma invoices
and estimates of the first layout, invoices and credit notes of the second, spread over a few
sub-folders. Every document has its SPL_DOCS row (so a scan updates it and reports nothing),
and most print a vehicle and a customer held in tVehiclesNelvar and tClients; the others
print an unknown vehicle, so the customer is looked up by phone and e-mail alone. The output
is the same for the same --count.

    python3 bench/make_scan_fixtures.py --out FOLDER [--count 10000]

writes FOLDER/spool/... and FOLDER/seed.sql (INSERT statements for the shipped schema).
"""

import argparse
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "scanner"))
import make_spool_fixtures as spool  # noqa: E402

LAST_NAMES = ["DUPONT", "MARTIN", "BERNARD", "DUBOIS", "THOMAS", "ROBERT", "RICHARD", "PETIT", "DURAND", "LEROY",
              "MOREAU", "SIMON", "LAURENT", "LEFEVRE", "MICHEL", "GARCIA", "DAVID", "BERTRAND", "ROUX", "VINCENT",
              "FOURNIER", "MOREL", "GIRARD", "ANDRE", "MERCIER", "BLANC", "GUERIN", "BOYER", "GARNIER", "CHEVALIER"]
FIRST_NAMES = ["JEAN", "MARIE", "PIERRE", "CLAIRE", "LUC", "SOPHIE", "PAUL", "ANNE", "MARC", "JULIE", "HUGO",
               "LEA", "LOUIS", "EMMA", "NICOLAS", "CAMILLE", "THOMAS", "CHLOE", "ANTOINE", "SARAH"]
CITIES = [("69003", "LYON"), ("69002", "LYON"), ("38000", "GRENOBLE"), ("75016", "PARIS"), ("84000", "AVIGNON"),
          ("74000", "ANNECY"), ("13001", "MARSEILLE"), ("13006", "MARSEILLE"), ("83000", "TOULON"),
          ("42000", "SAINT-ETIENNE"), ("73000", "CHAMBERY"), ("26000", "VALENCE")]
STREETS = ["RUE DES LILAS", "PLACE BELLECOUR", "AVENUE FOCH", "CHEMIN DES VIGNES", "BOULEVARD NATIONAL",
           "RUE PARADIS", "QUAI PERRACHE", "ALLEE DES CHENES", "RUE DU LAC", "ROUTE DE LYON"]
MODELS = [("RENAULT", "CLIO IV", "CLIO IV 1.5 DCI 90", "K9K"), ("PEUGEOT", "208", "208 ACTIVE 1.2", "HMZ"),
          ("CITROEN", "C3", "C3 PURETECH 82", "HM01"), ("VOLKSWAGEN", "GOLF", "GOLF VII 1.6 TDI", "CLH"),
          ("TOYOTA", "YARIS", "YARIS HYBRIDE", "1NZ"), ("FORD", "FIESTA", "FIESTA 1.0 ECOBOOST", "M1JA"),
          ("FIAT", "500", "500 1.2 LOUNGE", "169A4"), ("DACIA", "SANDERO", "SANDERO 1.0 SCE", "B4D")]
# Layout 1 kinds with their file-name prefix and weight.
KINDS_1 = [("FACTURE", "FA", 60), ("AVOIR", "AV", 10), ("DUPLICATA / FACTURE", "DU", 10), ("PRO FORMA", "PF", 10),
           ("DEVIS", "DV", 10)]
KINDS_2 = [("*** FACTURE ***", "FA", 85), ("*** AVOIR ***", "AV", 15)]
ORDERS = ["ENTRETIEN/MECANIQUE", "REPARATION/MECANIQUE", "SINISTRE/CARROSSERIE", "ENTRETIEN/RAPIDE"]
ITEMS = [("VIDANGE MOTEUR", "45,00"), ("FILTRE A HUILE", "12,50"), ("PLAQUETTES AV", "85,00"),
         ("EXTENSION KM GARANTIE 24 MOIS", "0,00"), ("PNEU HIVER 205/55 R16", "96,00"), ("MAIN D'OEUVRE", "58,00"),
         ("CARROSSERIE OFFERTE", "0,00"), ("CONTROLE 30 POINTS", "0,00")]

CUSTOMERS = 500
VEHICLES = 800


def letters(rng, n):
    return "".join(rng.choice("ABCDEFGHJKLMNPQRSTVWXYZ") for _ in range(n))


def digits(rng, n):
    return "".join(rng.choice("0123456789") for _ in range(n))


def money(cents):
    return "%d,%02d" % (cents // 100, cents % 100)


def sql_text(value):
    return "NULL" if value is None else "'" + value.replace("'", "''") + "'"


def make_customers(rng):
    customers = []
    for i in range(1, CUSTOMERS + 1):
        cp, city = rng.choice(CITIES)
        last, first = LAST_NAMES[i % len(LAST_NAMES)], FIRST_NAMES[(i * 7) % len(FIRST_NAMES)]
        customers.append({
            "id": i, "last": last, "first": first, "cp": cp, "city": city,
            "addr1": "%d %s" % (rng.randint(1, 120), rng.choice(STREETS)),
            "home": "04" + digits(rng, 8) if rng.random() < 0.7 else None,
            "mobile": "06" + digits(rng, 8) if rng.random() < 0.6 else None,
            "email": "%s.%s%d@example.com" % (first.lower(), last.lower(), i) if rng.random() < 0.5 else None,
            "flag": "X" if rng.random() < 0.05 else None,
        })
    return customers


def make_vehicles(rng, customers):
    vehicles = []
    for i in range(VEHICLES):
        make, model, label, engine = rng.choice(MODELS)
        vehicles.append({
            "id": 1001 + i, "customer": customers[i % len(customers)], "make": make, "model": model,
            "label": label, "engine": engine,
            "reg": "%s-%03d-%s" % (letters(rng, 2), i, letters(rng, 2)),
            "vin": "VF" + letters(rng, 5) + "%010d" % (i + 1),
            "dbl_immat": "X" if rng.random() < 0.05 else None,
            "dbl_chassis": "X" if rng.random() < 0.05 else None,
        })
    return vehicles


def unknown_vehicle(rng, n):
    make, model, label, engine = rng.choice(MODELS)
    return {"make": make, "model": model, "label": label, "engine": engine,
            "reg": "%s-%03d-%s" % (letters(rng, 2), n % 1000, letters(rng, 2)), "vin": "ZZ" + digits(rng, 15)}


def weighted(rng, table):
    return rng.choices(table, weights=[w for *_, w in table])[0]


def totals(rng):
    labour, parts, discount = rng.randint(0, 60000), rng.randint(0, 90000), rng.randint(0, 3000)
    ht = labour + parts - discount
    tva = ht // 5
    return money(labour), money(parts), money(ht), money(tva), money(ht + tva)


def first_layout(rng, number, kind, date, customer, vehicle, known):
    labour, parts, ht, tva, ttc = totals(rng)
    phones = " / ".join(p for p in (customer["home"], customer["mobile"]) if p)
    if not known and rng.random() < 0.5:
        phones = "04" + digits(rng, 8)
    doc = {
        "client": "%s %s %s" % (rng.choice(["M.", "MME"]), customer["last"], customer["first"]),
        "addr1": customer["addr1"], "addr2": rng.choice(["", "", "BATIMENT B", "RESIDENCE LES PINS"]), "addr3": "",
        "city": customer["cp"] + " " + customer["city"], "kind": kind, "number": str(number), "date": date,
        "order": "OR%d %s" % (number % 100000, rng.choice(ORDERS)), "email": customer["email"] or "",
        "customer": "C%04d" % customer["id"], "adviser": rng.choice(["MARTIN PAUL", "DURAND LUC", "ROBERT ANNE"]),
        "vehicle": {"type": vehicle["make"] + " " + vehicle["model"], "vin": vehicle["vin"],
                    "mec": "%02d/%02d/20%02d" % (rng.randint(1, 28), rng.randint(1, 12), rng.randint(10, 23)),
                    "engine": vehicle["engine"], "reg": vehicle["reg"], "kms": str(rng.randint(1000, 250000)),
                    "model": vehicle["label"]},
        "items": rng.sample(ITEMS, rng.randint(0, len(ITEMS))) * rng.choice([1, 1, 2, 3]),
        "labour": labour, "parts": parts, "ht": ht, "tva": tva, "ttc": ttc,
    }
    if phones:
        doc["phones"] = phones
    return spool.layout1(doc)


def second_layout(rng, number, prefix, kind_line, date, customer, vehicle):
    labour, parts, ht, tva, ttc = totals(rng)
    return spool.layout2({
        "customer": "C%04d" % customer["id"], "reference": "OR%d %s%07d" % (number % 100000, prefix[0], number),
        "date": date, "client": "%s %s %s" % (rng.choice(["M.", "MME"]), customer["last"], customer["first"]),
        "addr1": customer["addr1"], "addr2": "", "addr3": "", "city": customer["cp"] + " " + customer["city"],
        "tva_number": "FR40" + digits(rng, 9), "kind_line": kind_line, "heading": "VEHICULE",
        "vehicle": {"make": vehicle["make"], "model": vehicle["model"], "reg": vehicle["reg"], "vin": vehicle["vin"],
                    "mec": "%02d/%02d/20%02d" % (rng.randint(1, 28), rng.randint(1, 12), rng.randint(10, 23)),
                    "kms": str(rng.randint(1000, 250000))},
        "items": rng.sample(ITEMS, rng.randint(0, 4)),
        "parts": parts, "labour": labour, "ht": ht, "tva": tva, "ttc": ttc,
    })


def generate(out, count):
    rng = random.Random(20240301)
    customers = make_customers(rng)
    vehicles = make_vehicles(rng, customers)
    docs = []
    for i in range(count):
        number = 300000 + i
        day, month = rng.randint(1, 28), rng.randint(1, 6)
        known = rng.random() < 0.85
        vehicle = rng.choice(vehicles) if known else unknown_vehicle(rng, i)
        customer = vehicle["customer"] if known else rng.choice(customers)
        if rng.random() < 0.3:
            kind_line, prefix, _ = weighted(rng, KINDS_2)
            folder = "brescan" if month <= 3 else "brescan/2024-S2"
            text = second_layout(rng, number, prefix, kind_line, "%02d/%02d/2024" % (day, month), customer, vehicle)
            row = (prefix + "%06d.spl" % number, "KORVALE-QX", None)
        else:
            kind, prefix, _ = weighted(rng, KINDS_1)
            folder = "2024-%02d" % month if month > 1 else ""
            if prefix in ("PF", "DV"):
                folder = os.path.join(folder, "devis")
            text = first_layout(rng, number, kind, "%02d/%02d/24" % (day, month), customer, vehicle, known)
            row = (prefix + "%06d.spl" % number, None, "MECANIQUE")
        spool.write(os.path.join(out, "spool", folder, row[0]), text)
        docs.append((row[0], row[1], "2024-%02d-%02d" % (month, day), row[2]))
    write_seed(os.path.join(out, "seed.sql"), customers, vehicles, docs)


def write_seed(path, customers, vehicles, docs):
    with open(path, "w", encoding="utf-8") as f:
        f.write("BEGIN;\n")
        for c in customers:
            f.write("INSERT INTO tClients (idClient, CliNom, CliPrenom, CliCP, CliVille, CliTelDom, DblTelDom, CliMobile,"
                    " DblMobile, CliEmail, DblEmail) VALUES (%d, %s, %s, %s, %s, %s, %s, %s, NULL, %s, NULL);\n" % (
                        c["id"], sql_text(c["last"]), sql_text(c["first"]), sql_text(c["cp"]), sql_text(c["city"]),
                        sql_text(c["home"]), sql_text(c["flag"]), sql_text(c["mobile"]), sql_text(c["email"])))
        for v in vehicles:
            f.write("INSERT INTO tVehiclesNelvar (idtVO, idClient, Immatriculation, Chassis, DblImmat, DblChassis, Marque,"
                    " Modele) VALUES (%d, %d, %s, %s, %s, %s, %s, %s);\n" % (
                        v["id"], v["customer"]["id"], sql_text(v["reg"].replace("-", "")), sql_text(v["vin"]),
                        sql_text(v["dbl_immat"]), sql_text(v["dbl_chassis"]), sql_text(v["make"]),
                        sql_text(v["model"])))
        for name, site, date, workshop in docs:
            f.write("INSERT INTO SPL_DOCS (sFichier, Site, DateDocument, sAtelier) VALUES (%s, %s, %s, %s);\n" % (
                sql_text(name), sql_text(site), sql_text(date), sql_text(workshop)))
        f.write("COMMIT;\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, help="output folder")
    parser.add_argument("--count", type=int, default=10000, help="number of spool files")
    args = parser.parse_args()
    generate(args.out, args.count)


if __name__ == "__main__":
    main()
