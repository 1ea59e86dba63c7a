// The workshop's block handler: it writes the request's booking values into the page's
// document, where the stylesheets find them. They go in as element text, so a stylesheet
// prints them as text whatever the customer typed.

// <BlockName><Customer/><Plate/><Work/></BlockName> under the block's output, each value
// without the blanks around it, the registration in capitals.
function RequestValues(instruction, inputDoc, outputDoc, input, output) {
  var values = output.AppendChild(instruction.Name, "");
  values.AppendChild("Customer", Value("Customer"));
  values.AppendChild("Plate", Value("Plate").toUpperCase());
  values.AppendChild("Work", Value("Work"));
}

function Value(name) {
  return String(Context.GetValue(name)).replace(/^\s+|\s+$/g, "");
}
