<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="text" encoding="UTF-8"/>
  <xsl:template match="/">
    <xsl:for-each select="Invoices/Invoice">
      <xsl:sort select="@date" order="descending"/>
      <xsl:value-of select="concat(@no, ';', @date, ';', Customer, ';', format-number(sum(Line/@qty), '000'))"/>
      <xsl:text>&#10;</xsl:text>
    </xsl:for-each>
    <xsl:value-of select="translate(Invoices/@dealer, 'abc', 'ABC')"/>
  </xsl:template>
</xsl:stylesheet>
