<?xml version="1.0"?>
<!-- An input stylesheet that gives text, not a document. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="text"/>
  <xsl:template match="/">not a document</xsl:template>
</xsl:stylesheet>
