<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" encoding="ISO-8859-1" indent="yes"/>
  <xsl:key name="by-workshop" match="Invoice" use="@workshop"/>
  <xsl:template match="/Invoices">
    <Summary dealer="{@dealer}">
      <xsl:for-each select="Invoice[generate-id() = generate-id(key('by-workshop', @workshop)[1])]">
        <xsl:sort select="@workshop"/>
        <Workshop code="{@workshop}" invoices="{count(key('by-workshop', @workshop))}">
          <xsl:copy-of select="key('by-workshop', @workshop)/Customer"/>
        </Workshop>
      </xsl:for-each>
      <xsl:comment> generated </xsl:comment>
      <Empty/>
    </Summary>
  </xsl:template>
</xsl:stylesheet>
