-- The dealership database that the scanner matches spool documents against: scanned
-- documents, loyalty vehicles and customers. Column types use Jet's names, which the
-- ADO-like layer reports as Jet did (TEXT(n) text, LONGTEXT memo, LONG integer, CURRENCY,
-- DATETIME...); every text type holds "TEXT" so that SQLite keeps its values as text.
-- Text columns compare without letter case (COLLATE NOCASE), as Jet's text does; dates are
-- ISO 8601 text: "YYYY-MM-DD", with " HH:MM:SS" where a time is kept. Empty values are NULL.

CREATE TABLE SPL_DOCS (
  idDoc            INTEGER PRIMARY KEY,
  sFichier         TEXT(255) NOT NULL COLLATE NOCASE UNIQUE,  -- spool file name with extension
  Site             TEXT(50) COLLATE NOCASE,
  DateDocument     DATETIME,
  TypeDocument     TEXT(100) COLLATE NOCASE,
  nDocument        TEXT(50) COLLATE NOCASE,
  TypeDoc          LONG,
  NumDoc           LONG,
  NumDocExt        LONG,
  sClient          TEXT(255) COLLATE NOCASE,
  MVItems          TEXT(255) COLLATE NOCASE,
  MVExcludeSoc     TEXT(100) COLLATE NOCASE,
  TypeDMS          TEXT(1),
  nOrdre           TEXT(50) COLLATE NOCASE,
  sCategorie       TEXT(100) COLLATE NOCASE,
  sAtelier         TEXT(100) COLLATE NOCASE,
  email            TEXT(100) COLLATE NOCASE,
  nClient          TEXT(50) COLLATE NOCASE,
  nPolice          TEXT(50) COLLATE NOCASE,
  nTVA             TEXT(50) COLLATE NOCASE,
  sConseiller      TEXT(100) COLLATE NOCASE,
  sType            TEXT(100) COLLATE NOCASE,
  sMarque          TEXT(50) COLLATE NOCASE,
  sMoteur          TEXT(50) COLLATE NOCASE,
  MEC              DATETIME,
  DateEntree       DATETIME,
  sModele          TEXT(100) COLLATE NOCASE,
  sCNIT            TEXT(50) COLLATE NOCASE,
  sMemo            LONGTEXT,
  sImmatriculation TEXT(20) COLLATE NOCASE,
  sChassis         TEXT(30) COLLATE NOCASE,
  sCP              TEXT(10) COLLATE NOCASE,
  sVille           TEXT(100) COLLATE NOCASE,
  sAdresse1        TEXT(255) COLLATE NOCASE,
  sAdresse2        TEXT(255) COLLATE NOCASE,
  nTelephone1      TEXT(30) COLLATE NOCASE,
  nTelephone2      TEXT(30) COLLATE NOCASE,
  KMS              LONG,
  HT               CURRENCY,
  TTC              CURRENCY,
  MtPrestations    CURRENCY,
  MtPieces         CURRENCY,
  MtRemises        CURRENCY,
  idClient         LONG,
  idVehNelvar      LONG,
  vCheckImmat      SMALLINT,
  vCheckChassis    SMALLINT,
  vCheckIdentite   SMALLINT,
  vCheckCPVille    SMALLINT,
  vCheckTelDom     SMALLINT,
  vCheckMobile     SMALLINT,
  vCheckEmail      SMALLINT
);
CREATE INDEX SPL_DOCS_Lookup ON SPL_DOCS (DateDocument, Site, sAtelier);

CREATE TABLE tClients (
  idClient   INTEGER PRIMARY KEY,
  CliNom     TEXT(100) COLLATE NOCASE,
  CliPrenom  TEXT(100) COLLATE NOCASE,
  CliCP      TEXT(10) COLLATE NOCASE,
  CliVille   TEXT(100) COLLATE NOCASE,
  CliTelDom  TEXT(30) COLLATE NOCASE,
  DblTelDom  TEXT(10),
  CliMobile  TEXT(30) COLLATE NOCASE,
  DblMobile  TEXT(10),
  CliEmail   TEXT(100) COLLATE NOCASE,
  DblEmail   TEXT(10)
);
CREATE INDEX tClients_TelDom ON tClients (CliTelDom);
CREATE INDEX tClients_Mobile ON tClients (CliMobile);
CREATE INDEX tClients_Email ON tClients (CliEmail);

CREATE TABLE tVehiclesNelvar (
  idtVO           INTEGER PRIMARY KEY,
  idClient        LONG REFERENCES tClients (idClient),
  Immatriculation TEXT(20) COLLATE NOCASE,
  Chassis         TEXT(30) COLLATE NOCASE,
  DblImmat        TEXT(10),
  DblChassis      TEXT(10),
  Marque          TEXT(50) COLLATE NOCASE,
  Modele          TEXT(100) COLLATE NOCASE
);
CREATE INDEX tVehiclesNelvar_Immat ON tVehiclesNelvar (Immatriculation);
CREATE INDEX tVehiclesNelvar_Chassis ON tVehiclesNelvar (Chassis);
