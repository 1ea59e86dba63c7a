// The rows of the invoices page, read once per collection and copied into every output.
var rows = null;

function AddRows(Gram, Input, Output) {
  if (rows === null) {
    rows = XMLCollection.CreateXMLCursor();
    rows.Load(XMLApplication.GetRootDir() + "/rows.xml");
  }
  Output.AppendXMLCursor(rows);
}
