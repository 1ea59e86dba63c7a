// Queue: the request's job runs later, as the action Work of the asynchronous worker.
function Queue(Gram, Input, Output) {
  XMLCollection.AddSubRequest("Work");
}

// Work: every run of a job leaves a file of its own, runs/<job>.<random>.xml.
function Work(Gram, Input, Output) {
  var run = XMLCollection.CreateXMLCursor();
  run.LoadXML("<Run/>");
  run.Save(XMLApplication.GetRootDir() + "/runs/" + Context.GetValue("job") + "." +
           Date.now() + "-" + Math.floor(Math.random() * 1e9) + ".xml");
}
