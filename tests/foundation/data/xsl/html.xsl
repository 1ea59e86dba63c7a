<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:import href="parts/layout.xsl"/>
  <xsl:output method="html" encoding="UTF-8" indent="yes"/>
  <xsl:template match="/">
    <html>
      <head><title>Invoices of <xsl:value-of select="Invoices/@dealer"/></title></head>
      <body>
        <table border="1">
          <xsl:apply-templates select="Invoices/Invoice">
            <xsl:sort select="@no"/>
          </xsl:apply-templates>
        </table>
        <br/>
        <p>Checked &amp; approved<input type="checkbox" checked="checked"/></p>
      </body>
    </html>
  </xsl:template>
</xsl:stylesheet>
