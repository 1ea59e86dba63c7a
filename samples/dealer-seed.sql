-- Demo content of the dealership database, matching the sample spool tree (samples/spool).
-- Customers and loyalty vehicles are chosen so that a scan shows every kind of match: full
-- matches, flagged registrations and VINs, a registration or a VIN found alone, a customer
-- found by phone only, and a customer and a vehicle stored with empty values (never matched).
-- SPL_DOCS holds the rows the web application created for documents reported before.

INSERT INTO tClients (idClient, CliNom, CliPrenom, CliCP, CliVille, CliTelDom, DblTelDom, CliMobile, DblMobile, CliEmail, DblEmail) VALUES
  (1,  'DUPONT',         'JEAN',       '69003', 'LYON',      '0478123456', NULL, '0612345678', NULL, 'jean.dupont@example.com',   NULL),
  (2,  'MARTIN',         'CLAIRE',     '69002', 'LYON',      NULL,         NULL, '0611223344', 'X',  'Claire.Martin@example.org', NULL),
  (3,  'GARAGE LEFEVRE', NULL,         '38000', 'GRENOBLE',  '0476000111', NULL, NULL,         NULL, NULL,                        NULL),
  (4,  'BERNARD',        'LUC',        '75016', 'PARIS',     NULL,         NULL, NULL,         NULL, 'luc.bernard@example.net',   'X'),
  (5,  'ROUX',           'SOPHIE',     '84000', 'AVIGNON',   '0490111222', NULL, NULL,         NULL, NULL,                        NULL),
  (6,  'MOREL',          'HUGO',       '74000', 'ANNECY',    '0450112233', NULL, NULL,         NULL, NULL,                        NULL),
  (7,  'PETIT',          'JULIE',      '69002', 'LYON',      NULL,         NULL, NULL,         NULL, 'julie.petit@example.com',   NULL),
  (8,  'LEROY',          'MARC',       '13001', 'MARSEILLE', NULL,         NULL, NULL,         NULL, NULL,                        NULL),
  (9,  'GARNIER',        'ANNE-MARIE', '13006', 'MARSEILLE', NULL,         NULL, NULL,         NULL, NULL,                        NULL),
  (10, 'FAURE',          'PAUL',       '83000', 'TOULON',    NULL,         NULL, NULL,         NULL, NULL,                        NULL),
  (11, '',               '',           '',      '',          '',           NULL, '',           NULL, '',                          NULL);

INSERT INTO tVehiclesNelvar (idtVO, idClient, Immatriculation, Chassis, DblImmat, DblChassis, Marque, Modele) VALUES
  (101, 1,  'AB123CD', 'VF15RBF0A52345678', NULL, NULL, 'RENAULT',    'CLIO'),
  (102, 2,  'BC234DE', 'VF3CCHMZ6GT654321', NULL, '',   'PEUGEOT',    '308'),
  (103, 3,  'CD345EF', 'VF7SXHMZ6HT123456', NULL, 'X',  'CITROEN',    'C4'),
  (104, 4,  'DE456FG', 'WVWZZZ1KZ8W999999', 'X',  NULL, 'VOLKSWAGEN', 'GOLF'),
  (106, 6,  'IJ901KL', 'WF0DXXGAKDAB12345', NULL, NULL, 'FORD',       'FOCUS'),
  (107, 7,  'JK012LM', 'ZFA31200000777888', NULL, NULL, 'FIAT',       '500'),
  (108, 8,  'FG678HI', 'VF3LBHZTB12345678', NULL, NULL, 'PEUGEOT',    '3008'),
  (109, 9,  'GH789IJ', 'VF1RFB00X55000000', NULL, NULL, 'RENAULT',    'MEGANE'),
  (110, 10, 'HI890JK', 'UU15SDAA123456789', NULL, NULL, 'DACIA',      'DUSTER'),
  (111, 11, '',        '',                  NULL, NULL, NULL,         NULL);

INSERT INTO SPL_DOCS (sFichier, Site, DateDocument, TypeDocument, nDocument, sAtelier) VALUES
  ('FA100101.spl', NULL,         '2024-03-04', 'FACTURE',             '100101',   'MECANIQUE'),
  ('FA100102.spl', NULL,         '2024-03-05', 'FACTURE',             '100102',   'MECANIQUE'),
  ('AV100103.spl', NULL,         '2024-03-06', 'AVOIR',               '100103',   'MECANIQUE'),
  ('DU100101.spl', NULL,         '2024-03-04', 'DUPLICATA / FACTURE', '100101',   'MECANIQUE'),
  ('12345.spl',    'SITE',       '2024-03-12', 'FACTURE',             '100107',   'MECANIQUE'),
  ('FA200201.spl', 'KORVALE-QX', '2024-03-12', 'FACTURE',             'F0200201', NULL),
  ('AV200203.spl', 'KORVALE-QX', '2024-03-14', 'AVOIR',               'A0200203', NULL);
