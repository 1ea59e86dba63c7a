-- The workshop's database: the kinds of work a customer can book.
CREATE TABLE WorkKinds (
  Code  TEXT PRIMARY KEY,
  Label TEXT NOT NULL
);
INSERT INTO WorkKinds (Code, Label) VALUES
  ('SERVICE', 'Yearly service'),
  ('TYRES',   'Tyre change'),
  ('BRAKES',  'Brake check'),
  ('MOT',     'Roadworthiness test');
