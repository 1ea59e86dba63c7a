<?xml version="1.0"?>
<!-- The input stylesheet of the tests: the names of the input's rows, and how many there are. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" omit-xml-declaration="yes"/>
  <xsl:template match="/*">
    <Input count="{count(*)}">
      <xsl:for-each select="*"><Name><xsl:value-of select="name()"/></Name></xsl:for-each>
    </Input>
  </xsl:template>
</xsl:stylesheet>
