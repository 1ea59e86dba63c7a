<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="money.xsl"/>
  <xsl:template match="Invoice">
    <tr class="{@workshop}">
      <td><xsl:value-of select="@no"/></td>
      <td><xsl:value-of select="Customer"/></td>
      <td align="right"><xsl:call-template name="money"><xsl:with-param name="value" select="sum(Line/@price)"/></xsl:call-template></td>
    </tr>
  </xsl:template>
</xsl:stylesheet>
