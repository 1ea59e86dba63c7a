<?xml version="1.0"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="Item">
    <li><xsl:value-of select="//Locales/ItemLabel"/>: <xsl:value-of select="."/></li>
  </xsl:template>
  <xsl:template name="footer"><xsl:value-of select="//Locales/Footer"/></xsl:template>
</xsl:stylesheet>
