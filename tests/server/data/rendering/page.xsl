<?xml version="1.0"?>
<!-- The orders page: its own locales and those of the stylesheet it imports. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:import href="common.xsl"/>
  <xsl:output method="html" encoding="UTF-8"/>
  <xsl:template match="/">
    <html>
      <body>
        <h1><xsl:value-of select="//Locales/Title"/></h1>
        <ul><xsl:apply-templates select="//Item"/></ul>
        <p><xsl:call-template name="footer"/></p>
      </body>
    </html>
  </xsl:template>
</xsl:stylesheet>
